#include "engine/ExportFolder.h"

#include "control/SystemLog.h"
#include "filters/FilterPaths.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool HoldsOnlyFilterFiles(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error) || it->is_symlink(error) || it->path().extension() != ".fir")
            return false;
    }
    return !error;
}

bool IsRateFolderName(const std::string& name) {
    for (const int32_t rate : FIR_SAVE_FREQUENCIES) {
        if (name == std::to_string(rate))
            return true;
    }
    return false;
}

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
    const fs::file_status status = fs::symlink_status(path, error);
    if (status.type() == fs::file_type::not_found)
        return true;
    if (error || status.type() != fs::file_type::directory)
        return false;
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!it->is_directory(error) || it->is_symlink(error))
            return false;
        const bool family = name == FIR_DIR_LUMO || name == FIR_DIR_VEXA;
        if (family ? !IsFamilyFolder(it->path()) : name != FIR_DIR_NOLD || !HoldsOnlyFilterFiles(it->path()))
            return false;
    }
    return !error;
}

bool PrepareExportFolder(const std::string& path) {
    if (path.empty() || !IsReplaceableExportFolder(path))
        return false;
    std::error_code error;
    if (fs::exists(path, error))
        fs::remove_all(path, error);
    if (!error)
        fs::create_directories(path, error);
    if (error || !fs::is_directory(path)) {
        SystemLog("could not create folder at path: %s", path.c_str());
        return false;
    }
    return true;
}
