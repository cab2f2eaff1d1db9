#pragma once

#include <cstdint>
#include <vector>

// One loaded reference signal.
struct RawAudioFileStruct {
    std::vector<double> mData; // the samples in the 24-bit integer scale
    uint32_t mDataSize = 0;    // bytes in mData: 8 * mNumSamples
    uint64_t mNumBytes = 0;    // length of the file's audio data in bytes, minus 4
    uint64_t mNumSamples = 0;  // values in mData
};
