/*
 * Wraps the WAV reader and writer so that a failure becomes a CliError carrying the library's
 * reason and status 2.
 */
#include "app/cli/CliFiles.h"

#include "app/cli/CliCommand.h"

#include <filesystem>
#include <system_error>

namespace roomfit::cli {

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
