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

// The measured response on log-spaced points from 10 Hz to 24 kHz,
// pointsPerOctave to an octave, each the mean power of the bins within
// octaves wide (1/6: a sixth of an octave) around it, in dB relative to the
// reference level: the mean power of the bins from 200 Hz to 5 kHz.
struct ResponsePoint {
    double hz;
    double db;
};
std::vector<ResponsePoint> SmoothedResponse(const std::vector<double>& power, int pointsPerOctave,
                                            double octaves);

// The smoothed response as CSV: "frequency_hz,power_db" and one row per point.
void WriteSmoothedResponseCsv(const std::string& path, const CMeasurement& measurement, int pointsPerOctave,
                              double octaves);

// A filter in the filter scale as a mono 32-bit float WAV file, unity gain
// 1.0. Throws CliError (bad input) when the file cannot be written.
void WriteFilterWav(const std::string& path, uint32_t sampleRate, const std::vector<double>& taps);

} // namespace roomfit::cli
