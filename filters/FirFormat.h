#pragma once

#include "core/WavHeader.h"
#include "filters/FirKey.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A ".fir" filter file: the 44-byte PCM WAV header of a mono 24-bit file whose
// RIFF size is the data length plus 44 (not 36), then the taps as packed
// 24-bit samples, enciphered in place as 8-byte XTEA blocks.

inline constexpr const char* FIR_EXTENSION = ".fir";
inline constexpr uint16_t FIR_CHANNELS = 1;
inline constexpr uint16_t FIR_BYTES_PER_SAMPLE = 3;
inline constexpr uint16_t FIR_BITS_PER_SAMPLE = 24;
inline constexpr size_t FIR_HEADER_BYTES = 44;
inline constexpr size_t FIR_CIPHER_BLOCK_BYTES = 8;
// The most samples a filter file may hold (the loader refuses more).
inline constexpr size_t FIR_MAX_SAMPLES = 65536;

// The header InitWavHeader gives for (rate, 1 channel, 3 bytes), with the two
// size fields set for taps samples.
t_PCM_WAV_HEADER MakeFirHeader(uint32_t sampleRate, size_t taps);

// True when taps samples make whole cipher blocks and the loader accepts them.
bool IsValidFirTapCount(size_t taps);

// Taps in the 24-bit integer scale (truncated toward zero, not clipped) as
// packed samples, enciphered with key. Empty when the count is not valid.
std::vector<uint8_t> EncodeFirSampleData(const double* taps, size_t count, const FirKey& key);

enum class FirWriteResult {
    Ok,
    CannotOpen, // the file cannot be created
    NoMemory,   // the sample data could not be allocated; no file is left
    ShortWrite, // a write came up short; the file is deleted
    BadLength,  // the tap count is not valid (IsValidFirTapCount); no file is left
};

// Writes one ".fir" file: creates or truncates path, writes header and data.
FirWriteResult WriteFirFile(const char* path, uint32_t sampleRate, const double* taps, size_t count,
                            const FirKey& key);
