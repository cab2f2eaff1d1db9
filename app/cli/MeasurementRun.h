#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CMeasurement;

namespace roomfit::cli {

// The channel (0-based) of a recording file, ready for the analysis: 48000
// Hz and at least 6 s, or CliError (bad input); under 30 s it warns on stderr
// that the rest is silence. At most 30 s are read.
std::vector<float> ReadRecordingFile(const std::string& path, unsigned channel);

// Puts a float recording (full scale 1.0) into the record's 30-second 24-bit
// recording as the measurement object does: converted with
// ArrFloat32_To_Int24, a shorter one followed by silence, a longer one cut.
void FillMeasurementRecording(CMeasurement& measurement, std::vector<float> recording);

// Runs Calculate with the shipped inverse sweep and time window. Returns 0 or
// the measurement's error code; CliError (failure) when the reference
// signals cannot be loaded.
int32_t CalculateWithShippedReferences(CMeasurement& measurement);

} // namespace roomfit::cli
