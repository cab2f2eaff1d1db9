#pragma once

#include <QJsonObject>
#include <cstdint>
#include <cstdio>
#include <string>

class CMeasurement;

namespace roomfit::cli {

// The outcome of a calculation as the commands report it. errorCode is 0
// for success, otherwise the code of the CMeasurementException.

// A few lines for people: outcome or error with its meaning, analysis
// interval in Hz, the noisy flag, the largest boosts, and a clipped
// recording with what to do about it.
void PrintMeasurementSummary(FILE* out, const CMeasurement& measurement, int32_t errorCode);

// The outcome as JSON: status, errorCode (and error, its text), interval bins
// and frequencies, noisy, clipped, and for a success the boosts the text shows.
QJsonObject MeasurementJson(const CMeasurement& measurement, int32_t errorCode);

// object on one line, compact.
void PrintJsonLine(FILE* out, const QJsonObject& object);

// The largest boosts of the plain filters (1.0 = 0 dB) and the level a
// player lowers to avoid clipping: the largest boost over the four rates,
// at least 0 dB. pipewire-config applies the same figure.
struct FilterBoosts {
    double boost48Db;
    double boost44Db;
    double levelReductionDb;
};
FilterBoosts MeasureFilterBoosts(const CMeasurement& measurement);

// kExitOk for success, kExitMeasurement for a measurement error.
int MeasurementExitStatus(int32_t errorCode);

// Frequency of bin k of the measured response: k * 48000 / 16384 Hz.
double ResponseBinHz(uint32_t bin);

} // namespace roomfit::cli
