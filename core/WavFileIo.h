#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reading one channel of an ordinary PCM WAV file and writing mono WAV files,
// for tools and the command line. Readable: 16, 24 and 32-bit integer and
// 32-bit float samples, with the canonical or the extensible format chunk.
// Integer samples are scaled by 2^-(bits - 1), so full scale is 1.0.

struct WavChannel {
    uint32_t sampleRate = 0;
    uint16_t channels = 0;
    uint16_t bitsPerSample = 0;
    bool isFloat = false;
    uint64_t frames = 0;        // frames in the file
    std::vector<float> samples; // the channel read, at most maxFrames of it
};

// Reads channel (0-based) of the file at path, at most maxFrames frames.
// Returns false with a short reason in error ("not a WAV file", ...); a
// channel beyond the file's channels is an error as well.
bool ReadWavChannel(const std::string& path, unsigned channel, size_t maxFrames, WavChannel& out,
                    std::string& error);

enum class WavSampleFormat { Int24, Float32 };

// Writes samples (full scale 1.0) as a mono file. Int24 converts with
// ArrFloat32_To_Int24 (clipping at full scale); Float32 writes them as they
// are (format tag 3). Returns false with the reason in error.
bool WriteMonoWav(const std::string& path, uint32_t sampleRate, const std::vector<float>& samples,
                  WavSampleFormat format, std::string& error);
