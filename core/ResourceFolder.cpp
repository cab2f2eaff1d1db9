/*
 * Picks the resource folder: a non-empty ROOMFIT_RESOURCES first; else, for /opt/x/bin/app,
 * /opt/x/resources when that is a directory, otherwise /opt/x/share/roomfit; plain "resources"
 * when /proc/self/exe cannot be read.
 */
#include "core/ResourceFolder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

std::string ResourceFolder() {
    if (const char* overridden = std::getenv("ROOMFIT_RESOURCES"); overridden && *overridden)
        return overridden;
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return "resources"; // relative to the working folder, the only guess left
    const fs::path prefix = executable.parent_path().parent_path();
    if (const fs::path buildTree = prefix / "resources"; fs::is_directory(buildTree, error))
        return buildTree.string();
    return (prefix / "share" / "roomfit").string();
}
