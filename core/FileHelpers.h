#pragma once

// File-system helpers used when filter files are saved. Paths are UTF-8.

// Copies source to destination only when nothing exists at destination yet.
// The flag is kept for callers and has no effect.
bool CopyFileToPath(const char* sourcePath, const char* destinationPath, bool flag);

// Creates one directory level (an existing directory is fine); true exactly
// when the path then is a directory.
bool CreateFolder(const char* path);

// Removes the file or folder (with its contents) at path; reports nothing.
void DeleteFileAtPath(const char* path);

// Replaces, in place, every character not allowed in a file name.
void ReplaceInvalidFileNameChars(char* text, char replacement);
