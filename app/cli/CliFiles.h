#pragma once

#include "core/WavFileIo.h"

#include <string>
#include <vector>

namespace roomfit::cli {

// Reads channel (0-based) of a WAV file, at most maxFrames frames; throws
// CliError (bad input) with the reason when it cannot.
WavChannel ReadWavOrThrow(const std::string& path, unsigned channel, size_t maxFrames);

// Writes a mono WAV file; throws CliError (bad input) when it cannot.
void WriteWavOrThrow(const std::string& path, uint32_t sampleRate, const std::vector<float>& samples,
                     WavSampleFormat format);

} // namespace roomfit::cli
