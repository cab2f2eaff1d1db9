#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CMeasurement;

// Correction filters for players that take ordinary impulse-response files:
// mono 32-bit float WAV files of 4096 taps, unity gain 1.0, one per rate of
// the filter pack, designed at each rate exactly as the pack's 4096-tap
// family (only the 24-bit truncation and the enciphering are left out).

// The filter at sampleRate; empty when the record holds no calculated response.
std::vector<float> PlainFilterTaps(const CMeasurement& measurement, uint32_t sampleRate);

// prefix + "_" + rate + ".wav".
std::string PlainFilterPath(const std::string& prefix, int32_t sampleRate);

// Writes PlainFilterPath(prefix, rate) for 44100, 48000, 88200 and 96000 Hz,
// replacing files of those names. Returns false with the reason in error,
// leaving the files written before the failure.
bool SavePlainFilters(const CMeasurement& measurement, const std::string& prefix, std::string& error);
