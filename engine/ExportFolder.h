#pragma once

#include <string>

// The destination of a filter export. It may be replaced only when it holds
// nothing of the user's: it is missing, empty, or holds nothing but an
// earlier export ("ORVAN Lumo" and "ORVAN Vexa" with their rate folders,
// "NOLD", and ".fir" files in them).
bool IsReplaceableExportFolder(const std::string& path);

// Empties a replaceable folder (or creates it with its missing parents).
// Returns false, and deletes nothing, when the path is a file, holds
// anything else, or the folder cannot be emptied or created.
bool PrepareExportFolder(const std::string& path);
