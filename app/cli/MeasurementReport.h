#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class CMeasurement;

namespace roomfit::cli {

// The outcome of a calculation as the commands report it. errorCode is 0
// for success, otherwise the code of the CMeasurementException.

// A few lines for people: outcome or error with its meaning, analysis
// interval in Hz, the noisy flag, the headroom of both filters, and a clipped
// recording with what to do about it.
void PrintMeasurementSummary(FILE* out, const CMeasurement& measurement, int32_t errorCode);

// Exactly one JSON object on one line: status, errorCode, interval bins and
// frequencies, noisy, clipped.
void PrintMeasurementJson(FILE* out, const CMeasurement& measurement, int32_t errorCode);

// kExitOk for success, kExitMeasurement for a measurement error.
int MeasurementExitStatus(int32_t errorCode);

// Frequency of bin k of the measured response: k * 48000 / 16384 Hz.
double ResponseBinHz(uint32_t bin);

} // namespace roomfit::cli
