/*
 * Turns a calculated CMeasurement and its error code into reports: a text summary for people and a
 * JSON object printed one per line. Both convert the analysis interval from response bins to Hz
 * with ResponseBinHz. Only on success do they compute filter boosts, by rendering the plain filter
 * at each rate and taking its spectral peak with LargestGainDb. Error code 0 means success; any
 * other code selects the error text, and the summary then stops after the clipping note.
 */
#include "app/cli/MeasurementReport.h"

#include "app/cli/CliCommand.h"
#include "app/cli/PlaybackFilters.h"
#include "filters/FilterPaths.h"
#include "filters/PlainFilterExport.h"
#include "measurement/CMeasurement.h"
#include "measurement/CMeasurementException.h"

#include <QJsonDocument>
#include <algorithm>
#include <vector>

#include <cstdio>
#include <string>

namespace roomfit::cli {
namespace {

// Chooses the unit by size: 292.97 Hz prints as "293.0 Hz", 1500 Hz as "1.50 kHz".
std::string Frequency(double hz) {
    char text[32];
    if (hz >= 1000.0)
        std::snprintf(text, sizeof text, "%.2f kHz", hz / 1000.0);
    else
        std::snprintf(text, sizeof text, "%.1f Hz", hz);
    return text;
}

// The largest boost of the plain filter at rate, as pipewire-config measures it.
double PlainBoostDb(const CMeasurement& m, uint32_t rate) {
    // Taps come in 1.0 = unity, so the unity passed on below is 1.0.
    const std::vector<float> taps = PlainFilterTaps(m, rate);
    const std::vector<double> wide(taps.begin(), taps.end());
    return LargestGainDb(wide, 1.0);
}

} // namespace

double ResponseBinHz(uint32_t bin) {
    // The bin spacing is 48000 / 16384 Hz, about 2.93 Hz per bin, so bin 100 gives 292.97 Hz.
    return double(bin) * 48000.0 / 16384.0;
}

int MeasurementExitStatus(int32_t errorCode) {
    return errorCode == 0 ? kExitOk : kExitMeasurement;
}

FilterBoosts MeasureFilterBoosts(const CMeasurement& m) {
    // levelReductionDb starts at 0.0, so taking the maximum below keeps it at least 0 dB. For
    // boosts of 3.2 and -0.5 dB it becomes 3.2; if every rate is negative it stays 0.
    FilterBoosts boosts{PlainBoostDb(m, 48000), PlainBoostDb(m, 44100), 0.0};
    for (const int32_t rate : FIR_SAVE_FREQUENCIES)
        boosts.levelReductionDb = std::max(boosts.levelReductionDb, PlainBoostDb(m, uint32_t(rate)));
    return boosts;
}

void PrintMeasurementSummary(FILE* out, const CMeasurement& m, int32_t errorCode) {
    // Told with the outcome, whatever it is: the remedy is the same.
    const auto clipping = [&] {
        if (m.IsClipped())
            std::fprintf(
                out,
                "  clipped: yes (the recording sat at full scale %u times); lower the output volume or "
                "the input gain and measure again\n",
                m.mClippedRuns);
    };
    // No filters exist after an error, so only the error text and the clipping note are printed.
    if (errorCode != 0) {
        std::fprintf(out, "Measurement \"%s\": error %d: %s\n", m.mName, errorCode,
                     MeasurementErrorText(errorCode));
        clipping();
        return;
    }
    std::fprintf(out, "Measurement \"%s\": filters calculated\n", m.mName);
    std::fprintf(out, "  analysis interval: %s to %s\n", Frequency(ResponseBinHz(m.mIntervalStart)).c_str(),
                 Frequency(ResponseBinHz(m.mIntervalEnd)).c_str());
    std::fprintf(out, "  noisy: %s\n",
                 m.mNoisy ? "yes (somewhere the response lies within 10 dB of the noise)" : "no");
    clipping();
    const FilterBoosts boosts = MeasureFilterBoosts(m);
    std::fprintf(out, "  largest boost of the filters: 48 kHz %.2f dB, 44.1 kHz %.2f dB\n", boosts.boost48Db,
                 boosts.boost44Db);
    std::fprintf(out, "  a player lowers the level by %.2f dB to avoid clipping (as pipewire-config does)\n",
                 boosts.levelReductionDb);
    // A negative headroom means the filters were lowered. The larger reduction is shown: headrooms
    // of -1.5 and -0.3 dB print "1.50 dB".
    if (m.mMPF48HeadroomDb < 0.0 || m.mMPF44HeadroomDb < 0.0)
        std::fprintf(out, "  the filters were lowered by %.2f dB to fit 24 bits\n",
                     -std::min(m.mMPF48HeadroomDb, m.mMPF44HeadroomDb));
}

QJsonObject MeasurementJson(const CMeasurement& m, int32_t errorCode) {
    QJsonObject object;
    object["status"] = errorCode == 0 ? "ok" : "error";
    object["errorCode"] = int(errorCode);
    if (errorCode != 0)
        object["error"] = MeasurementErrorText(errorCode);
    // The interval fields are written even for an error, with whatever values the measurement
    // holds.
    object["intervalStartBin"] = qint64(m.mIntervalStart);
    object["intervalEndBin"] = qint64(m.mIntervalEnd);
    object["intervalStartHz"] = ResponseBinHz(m.mIntervalStart);
    object["intervalEndHz"] = ResponseBinHz(m.mIntervalEnd);
    object["noisy"] = m.mNoisy;
    object["clipped"] = m.IsClipped();
    if (errorCode == 0) {
        const FilterBoosts boosts = MeasureFilterBoosts(m);
        object["largestBoost48Db"] = boosts.boost48Db;
        object["largestBoost44Db"] = boosts.boost44Db;
        object["levelReductionDb"] = boosts.levelReductionDb;
    }
    return object;
}

void PrintJsonLine(FILE* out, const QJsonObject& object) {
    // Flushed so that a program reading a pipe sees each record as soon as it is written.
    std::fprintf(out, "%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
    std::fflush(out);
}

} // namespace roomfit::cli
