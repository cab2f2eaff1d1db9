/*
 * Builds export paths by plain concatenation of base, family folder, rate folder, name and
 * extension. The base is expected to end in "/". Names derived for duplicate measurements are
 * produced here too.
 */
#include "filters/FilterPaths.h"

#include "filters/FirFormat.h"

std::string FamilyFolderPath(std::string_view base, std::string_view family) {
    std::string path(base);
    path += family;
    return path;
}

std::string RateFolderPath(std::string_view base, std::string_view family, int32_t rate) {
    // For example, RateFolderPath("out/", "F", 48000) gives "out/F/48000/".
    return FamilyFolderPath(base, family) + "/" + std::to_string(rate) + "/";
}

std::string FilterFilePath(std::string_view base, std::string_view family, int32_t rate,
                           std::string_view name) {
    std::string path = RateFolderPath(base, family, rate);
    path += name;
    return path + FIR_EXTENSION;
}

std::string NoldFolderPath(std::string_view base) {
    return FamilyFolderPath(base, FIR_DIR_NOLD) + "/";
}

std::string NoldFilePath(std::string_view base, std::string_view name) {
    std::string path = NoldFolderPath(base);
    path += name;
    return path + FIR_EXTENSION;
}

std::string DuplicateMeasurementName(std::string_view name, int count) {
    std::string result(name);
    // For example, ("Left", 2) gives "Left(2)". ExportNameAssigner also calls it with an empty
    // name to measure the suffix alone.
    return result + "(" + std::to_string(count) + ")";
}
