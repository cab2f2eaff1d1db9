#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace roomfit::cli {

// A 24-bit mono WAV file written as a recording grows, as sox writes one:
// the header first (so an unwritable output fails at once), then each piece
// of samples, with the sizes in the header brought up to date after each, so
// the file is valid wherever the program stops. "-" writes to stdout with a
// header whose sizes say "unknown" (0xFFFFFFFF), as streams carry them.
class GrowingWav {
public:
    GrowingWav(const std::string& path, uint32_t sampleRate); // throws CliError with the reason
    ~GrowingWav();
    GrowingWav(const GrowingWav&) = delete;
    GrowingWav& operator=(const GrowingWav&) = delete;

    // Throws CliError (failure) with the system's reason.
    void append(std::span<const float> samples);
    uint64_t frames() const { return mFrames; }
    // Removes a file this object created (a command that failed before recording).
    void discard();

private:
    void writeHeader(uint32_t dataSize);

    std::string mPath;
    FILE* mFile = nullptr;
    bool mStream = false; // stdout: no seeking back to the header
    uint32_t mSampleRate;
    uint64_t mFrames = 0;
    std::vector<float> mScratch;
    std::vector<uint8_t> mPacked;
};

} // namespace roomfit::cli
