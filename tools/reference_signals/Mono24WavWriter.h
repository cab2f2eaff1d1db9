#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes integer samples of the 24-bit scale as a mono 24-bit PCM WAV file with
// the canonical 44-byte header. False when the file cannot be written; throws
// when a sample does not fit into 24 bits.
bool WriteMono24Wav(const std::string& path, uint32_t sampleRate, const std::vector<double>& samples);
