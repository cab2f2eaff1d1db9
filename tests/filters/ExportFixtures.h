#pragma once

#include "measurement/CMeasurement.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace roomfit::test {

// How far a stored tap may lie from the exact design: each smoothed bin of a
// filter file's spectrum is off by at most 3 millionths (three truncations,
// two halvings), which moves a tap by at most 2n * 3e-6 * 2^20 / n units;
// the file then truncates to whole units.
inline constexpr double kExportQuantisationUnits = 2.0 * 3e-6 * 1048576.0 + 1.0;

// A record as a successful calculation leaves it, for the demo room: its
// power response (the tests' own FFT of the room's impulse response, flat
// above 24 kHz, normalised over 200 Hz to 5 kHz) with an interval from 20 Hz
// to 24 kHz, run through the filter design.
std::unique_ptr<CMeasurement> DemoRoomMeasurement(const char* name);

// Every regular file below root, as paths relative to it.
std::set<std::string> FilesBelow(const std::filesystem::path& root);

// The nine files one measurement's export writes, relative to the base.
std::set<std::string> ExportedFiles(const std::string& name);

// The 24-bit values of a 24-bit mono WAV file's samples: the sample data
// after the 44-byte header, deciphered with the built-in key when enciphered.
std::vector<int32_t> Stored24BitValues(const std::filesystem::path& path, bool enciphered);

} // namespace roomfit::test
