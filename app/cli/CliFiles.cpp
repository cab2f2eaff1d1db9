#include "app/cli/CliFiles.h"

#include "app/cli/CliCommand.h"

#include <filesystem>
#include <system_error>

namespace roomfit::cli {

void CheckOutputPath(const std::string& path) {
    namespace fs = std::filesystem;
    if (path.empty())
        throw CliError("an output file name is empty");
    std::error_code error;
    const fs::path target(path);
    if (fs::is_directory(target, error))
        throw CliError("cannot write " + path + ": it is a folder");
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, error))
        throw CliError("cannot write " + path + ": " + folder.string() + " is not a folder");
}

WavChannel ReadWavOrThrow(const std::string& path, unsigned channel, size_t maxFrames) {
    WavChannel wav;
    std::string error;
    if (!ReadWavChannel(path, channel, maxFrames, wav, error))
        throw CliError(error);
    return wav;
}

void WriteWavOrThrow(const std::string& path, uint32_t sampleRate, const std::vector<float>& samples,
                     WavSampleFormat format) {
    std::string error;
    if (!WriteMonoWav(path, sampleRate, samples, format, error))
        throw CliError(error);
}

} // namespace roomfit::cli
