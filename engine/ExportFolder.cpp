/*
 * Decides whether an export destination holds only an earlier filter export, and deletes, creates
 * or fills it only after that check passes. IsReplaceableExportFolder walks the top level, whose
 * entries may only be the two family folders or the NOLD folder. Family folders may hold only
 * folders named after rates. Those folders and NOLD may hold only regular ".fir" files.
 * PrepareExportFolder and MergeExportFolder both run this check before removing anything, and
 * MergeExportFolder then calls MoveFilesInto to bring the staged tree in.
 */
#include "engine/ExportFolder.h"

#include "control/SystemLog.h"
#include "filters/FilterPaths.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Every entry must be a regular file, not a symlink, whose extension is exactly ".fir". An empty
// folder passes, and any iteration or status error makes the result false.
bool HoldsOnlyFilterFiles(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error) || it->is_symlink(error) || it->path().extension() != ".fir")
            return false;
    }
    return !error;
}

// A name matches only the decimal form of a listed rate, so "48000" matches 48000 but "048000"
// does not.
bool IsRateFolderName(const std::string& name) {
    for (const int32_t rate : FIR_SAVE_FREQUENCIES) {
        if (name == std::to_string(rate))
            return true;
    }
    return false;
}

// A family folder may hold only rate folders, and each of them must pass HoldsOnlyFilterFiles; a
// file, a symlink or any other name fails it.
bool IsFamilyFolder(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_directory(error) || it->is_symlink(error) ||
            !IsRateFolderName(it->path().filename().string()) || !HoldsOnlyFilterFiles(it->path()))
            return false;
    }
    return !error;
}

} // namespace

bool IsReplaceableExportFolder(const std::string& path) {
    std::error_code error;
    // symlink_status is used rather than status, so a symlink at the path is seen as a symlink and
    // refused instead of being followed.
    const fs::file_status status = fs::symlink_status(path, error);
    // A missing path is replaceable, and this is decided before error is looked at.
    if (status.type() == fs::file_type::not_found)
        return true;
    if (error || status.type() != fs::file_type::directory)
        return false;
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!it->is_directory(error) || it->is_symlink(error))
            return false;
        const bool family = name == FIR_DIR_LUMO || name == FIR_DIR_VEXA;
        // Lumo and Vexa folders must be family folders; any other name must be exactly NOLD and
        // hold only filter files.
        if (family ? !IsFamilyFolder(it->path()) : name != FIR_DIR_NOLD || !HoldsOnlyFilterFiles(it->path()))
            return false;
    }
    return !error;
}

bool PrepareExportFolder(const std::string& path) {
    if (path.empty() || !IsReplaceableExportFolder(path))
        return false;
    std::error_code error;
    // The whole tree is removed; the check above has made sure it holds only export files.
    if (fs::exists(path, error))
        fs::remove_all(path, error);
    if (!error)
        fs::create_directories(path, error);
    // is_directory also catches a path that exists but did not end up as a folder.
    if (error || !fs::is_directory(path)) {
        SystemLog("could not create folder at path: %s", path.c_str());
        return false;
    }
    return true;
}

bool MoveFilesInto(const std::string& staged, const std::string& destination, std::string& error) {
    std::error_code code;
    fs::create_directories(destination, code);
    if (code || !fs::is_directory(destination)) {
        error = "cannot create the folder " + destination + (code ? ": " + code.message() : "");
        return false;
    }
    // Walks staged depth-first, placing each entry at the same relative path under destination.
    for (fs::recursive_directory_iterator it(staged, code), end; !code && it != end; it.increment(code)) {
        const fs::path target = fs::path(destination) / fs::relative(it->path(), staged);
        if (it->is_directory(code)) {
            fs::create_directories(target, code);
        } else {
            // A folder of the same name is the user's: never replaced by a file.
            if (fs::is_directory(fs::symlink_status(target, code)))
                code = std::make_error_code(std::errc::is_a_directory);
            else
                fs::rename(it->path(), target, code);
        }
        // Stops at the first entry that fails, and entries already moved stay under destination.
        if (code) {
            error = "cannot write " + target.string() + ": " + code.message();
            return false;
        }
    }
    // A code set here comes from the walk itself, not from a write.
    if (code) {
        error = "cannot read " + staged + ": " + code.message();
        return false;
    }
    // staged is removed only after a full move; failing to remove it does not change the result.
    fs::remove_all(staged, code);
    return true;
}

bool MergeExportFolder(const std::string& staged, const std::string& destination, bool replace,
                       std::string& error) {
    if (destination.empty() || !IsReplaceableExportFolder(destination)) {
        error = destination + " holds files other than an earlier export";
        return false;
    }
    std::error_code code;
    // The folder's entries are removed but the folder itself stays. They are collected first so
    // that removal does not disturb the directory iteration.
    if (replace && fs::exists(destination, code)) {
        std::vector<fs::path> earlier;
        for (fs::directory_iterator it(destination, code), end; !code && it != end; it.increment(code))
            earlier.push_back(it->path());
        for (size_t i = 0; i < earlier.size() && !code; ++i)
            fs::remove_all(earlier[i], code);
        if (code) {
            error = "cannot empty " + destination + ": " + code.message();
            return false;
        }
    }
    return MoveFilesInto(staged, destination, error);
}
