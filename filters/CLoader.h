#pragma once

#include "core/WavHeader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Why a filter could not be loaded. The loader prints nothing; callers that
// want to tell the user turn this into a message (FilterLoadStatusText).
enum class FilterLoadStatus {
    Ok,
    CannotOpen,     // missing or unreadable file
    NotWav,         // no RIFF/WAVE header with "fmt " and "data" chunks
    Not24Bit,       // a sample width other than 24 bits
    TooManySamples, // more than 65536 samples
    NotMono,        // more than one channel would interleave into the taps
    NoSamples,      // an empty data chunk
    PartialSample,  // data size not a whole number of 3-byte samples
    PartialBlock,   // enciphered data not a whole number of 8-byte blocks
    ShortRead,      // the data chunk reaches past the end of the file or image
    BadKey,         // enciphered data but ROOMFIT_FIR_KEY is malformed
    NoMemory,
};

const char* FilterLoadStatusText(FilterLoadStatus status);

// Reads a filter from a 24-bit mono WAV file as taps in the filter scale
// (4194304 reads as 1.0): either an enciphered ".fir" file or a plain WAV.
// Every failure gives an empty result and leaves nothing allocated; the
// header receives what was read, in particular sampleRate and dataSize.
class CLoader {
public:
    virtual ~CLoader() = default;

    // True when path is longer than 4 characters and ends in ".fir" (case-sensitive).
    bool IsEncrypted(const char* path) const;

    // From a file, enciphered when IsEncrypted(path).
    std::vector<float> LoadWavData(const char* path, t_PCM_WAV_HEADER* header,
                                   FilterLoadStatus* status = nullptr) const;
    // From a file, enciphered as told; the second flag has no effect.
    std::vector<float> LoadWavData(const char* path, t_PCM_WAV_HEADER* header, bool encrypted, bool unused,
                                   FilterLoadStatus* status = nullptr) const;
    // From the image of a whole file in memory, which is never changed.
    std::vector<float> LoadWavData(bool encrypted, const uint8_t* image, size_t imageSize,
                                   t_PCM_WAV_HEADER* header, FilterLoadStatus* status = nullptr) const;

    // Converts every whole 3-byte sample of bytes into one float of the filter scale.
    void Int24ToFloat(const uint8_t* bytes, float* output, size_t byteLength) const;

    // The source without its first two characters, every "/" turned into "\".
    static std::string ConvertToWinPath(const char* source);
};
