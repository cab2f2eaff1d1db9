#pragma once

#include <string>

// The folder of the program's resources (reference signals, language files):
// $ROOMFIT_RESOURCES when set; otherwise <executable>/../resources (the build
// tree, where CMake links it to the source folder) when it exists, else
// <executable>/../share/roomfit (an installed program).
std::string ResourceFolder();
