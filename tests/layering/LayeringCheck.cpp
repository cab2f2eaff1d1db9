// Checks that every folder of the product includes only headers of its own
// layer or of the layers below it, so the house stays as docs/ARCHITECTURE.md
// draws it. Prints each forbidden include and fails when there is one.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What each folder may include besides itself and the standard library.
// core → analysis (measurement, convolution, filters) → control (control,
// language, audio, engine) → ui → app.
const std::map<std::string, std::set<std::string>> kAllowed = {
    {"core", {}},
    {"measurement", {"core"}},
    {"convolution", {"core"}},
    {"filters", {"core", "measurement", "convolution"}},
    {"control", {"core", "measurement", "convolution", "filters"}},
    {"language", {"core"}},
    {"audio", {"core", "measurement", "convolution", "filters", "control"}},
    {"engine", {"core", "measurement", "convolution", "filters", "control", "language", "audio"}},
    {"ui", {"core", "measurement", "convolution", "filters", "control", "language", "audio", "engine"}},
    {"app",
     {"core", "measurement", "convolution", "filters", "control", "language", "audio", "engine", "ui"}},
};

// The signal-processing layer is C++ and FFTW only.
const std::set<std::string> kPlainFolders = {"core", "measurement", "convolution", "filters"};
const std::vector<std::string> kLibraryPrefixes = {"Q", "pulse/", "libav", "libsw"};

bool IsSource(const fs::path& path) {
    const std::string extension = path.extension().string();
    return extension == ".h" || extension == ".cpp";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: layering_check SOURCE_DIR\n";
        return 2;
    }
    const fs::path root = argv[1];
    const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<std::string> violations;
    size_t files = 0;
    for (const auto& [folder, allowed] : kAllowed) {
        if (!fs::is_directory(root / folder))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            if (!entry.is_regular_file() || !IsSource(entry.path()))
                continue;
            ++files;
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                std::smatch match;
                if (!std::regex_search(line, match, include))
                    continue;
                const std::string header = match[2];
                const std::string where =
                    fs::relative(entry.path(), root).string() + ":" + std::to_string(number) + ": ";
                if (match[1] == "\"") {
                    const std::string target = header.substr(0, header.find('/'));
                    if (target != folder && kAllowed.count(target) && !allowed.count(target))
                        violations.push_back(where + "includes " + header + " (a higher layer)");
                } else if (kPlainFolders.count(folder) &&
                           std::any_of(
                               kLibraryPrefixes.begin(), kLibraryPrefixes.end(),
                               [&](const std::string& prefix) { return header.rfind(prefix, 0) == 0; })) {
                    violations.push_back(where + "includes <" + header +
                                         "> (signal processing is C++ and FFTW only)");
                }
            }
        }
    }
    for (const std::string& violation : violations)
        std::cout << violation << '\n';
    std::cout << files << " files checked, " << violations.size() << " forbidden includes\n";
    return violations.empty() && files > 0 ? 0 : 1;
}
