#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CMeasurement;

namespace roomfit::cli {

// The normalised measured power response as CSV: "frequency_hz,power,power_db"
// and one row per bin, numbers with 17 significant digits. Throws CliError
// (bad input) when the file cannot be written.
void WriteResponseCsv(const std::string& path, const CMeasurement& measurement);

// A filter in the filter scale as a mono 32-bit float WAV file, unity gain
// 1.0. Throws CliError (bad input) when the file cannot be written.
void WriteFilterWav(const std::string& path, uint32_t sampleRate, const std::vector<double>& taps);

} // namespace roomfit::cli
