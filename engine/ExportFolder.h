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

// Moves every file under staged to the same place under destination
// (creating its folders), replacing files of the same names and keeping the
// others, then removes staged. Returns false with the reason in error.
bool MoveFilesInto(const std::string& staged, const std::string& destination, std::string& error);

// Adds a freshly written export (in staged) to the export at destination:
// the filters of other measurements stay, those of the same names are
// replaced. With replace the earlier export is removed first. Only a
// replaceable folder (above) is ever changed; false with the reason in error.
bool MergeExportFolder(const std::string& staged, const std::string& destination, bool replace,
                       std::string& error);
