#include "app/cli/MeasurementReport.h"

#include "app/cli/CliCommand.h"
#include "measurement/CMeasurement.h"
#include "measurement/CMeasurementException.h"

#include <cstdio>
#include <string>

namespace roomfit::cli {
namespace {

std::string Frequency(double hz) {
    char text[32];
    if (hz >= 1000.0)
        std::snprintf(text, sizeof text, "%.2f kHz", hz / 1000.0);
    else
        std::snprintf(text, sizeof text, "%.1f Hz", hz);
    return text;
}

std::string Headroom(double db) {
    char text[64];
    if (db < 0.0)
        std::snprintf(text, sizeof text, "lowered by %.2f dB to fit 24 bits", -db);
    else
        std::snprintf(text, sizeof text, "%.2f dB", db);
    return text;
}

} // namespace

double ResponseBinHz(uint32_t bin) {
    return double(bin) * 48000.0 / 16384.0;
}

int MeasurementExitStatus(int32_t errorCode) {
    return errorCode == 0 ? kExitOk : kExitMeasurement;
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
    if (errorCode != 0) {
        std::fprintf(out, "Measurement \"%s\": error %d: %s\n", m.mName, errorCode,
                     MeasurementErrorText(errorCode));
        clipping();
        return;
    }
    std::fprintf(out, "Measurement \"%s\": filters calculated\n", m.mName);
    std::fprintf(out, "  analysis interval: %s to %s (bins %u to %u)\n",
                 Frequency(ResponseBinHz(m.mIntervalStart)).c_str(),
                 Frequency(ResponseBinHz(m.mIntervalEnd)).c_str(), m.mIntervalStart, m.mIntervalEnd);
    std::fprintf(out, "  noisy: %s\n",
                 m.mNoisy ? "yes (somewhere the response lies within 10 dB of the noise)" : "no");
    clipping();
    std::fprintf(out, "  filter headroom: 48 kHz %s, 44.1 kHz %s\n", Headroom(m.mMPF48HeadroomDb).c_str(),
                 Headroom(m.mMPF44HeadroomDb).c_str());
}

void PrintMeasurementJson(FILE* out, const CMeasurement& m, int32_t errorCode) {
    std::fprintf(out,
                 "{\"status\": \"%s\", \"errorCode\": %d, \"intervalStartBin\": %u, \"intervalEndBin\": %u, "
                 "\"intervalStartHz\": %.17g, \"intervalEndHz\": %.17g, \"noisy\": %s, \"clipped\": %s}\n",
                 errorCode == 0 ? "ok" : "error", errorCode, m.mIntervalStart, m.mIntervalEnd,
                 ResponseBinHz(m.mIntervalStart), ResponseBinHz(m.mIntervalEnd), m.mNoisy ? "true" : "false",
                 m.IsClipped() ? "true" : "false");
}

} // namespace roomfit::cli
