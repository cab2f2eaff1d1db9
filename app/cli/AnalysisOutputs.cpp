/*
 * Turns a measured power response into output files: one CSV row per bin, a fractional-octave
 * smoothed CSV built by SmoothedResponse, and a filter written as a float WAV. Both CSV writers
 * check every write and the final close, and throw CliError with kExitFailure and the errno reason
 * if any of them fails.
 */
#include "app/cli/AnalysisOutputs.h"
#include "core/SampleScales.h"

#include "app/cli/CliCommand.h"
#include "app/cli/CliFiles.h"
#include "app/cli/CliOutputs.h"
#include "app/cli/MeasurementReport.h"
#include "measurement/CMeasurement.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace roomfit::cli {

void WriteResponseCsv(const std::string& path, const CMeasurement& measurement) {
    // The fclose deleter closes the file if a later step throws; on the normal path it is released
    // and closed by hand so the close result can be checked.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "w"), std::fclose);
    if (!file)
        throw CliError(WithReason("cannot write " + path, errno), kExitFailure);
    bool ok = std::fputs("frequency_hz,power,power_db\n", file.get()) >= 0;
    // The loop stops at the first failed write. A zero power gives -inf in the power_db column.
    for (uint32_t k = 0; k < measurement.mAPFR.size() && ok; ++k) {
        const double power = measurement.mAPFR[k];
        // %.17g prints enough digits for each double to read back exactly.
        ok = std::fprintf(file.get(), "%.17g,%.17g,%.17g\n", ResponseBinHz(k), power,
                          10.0 * std::log10(power)) > 0;
    }
    // release() hands the FILE to fclose here, so the deleter does not close it a second time.
    const bool closed = std::fclose(file.release()) == 0;
    if (!ok || !closed)
        throw CliError(WithReason("cannot write " + path, errno), kExitFailure);
}

std::vector<ResponsePoint> SmoothedResponse(const std::vector<double>& power, int pointsPerOctave,
                                            double octaves) {
    constexpr double kLowestHz = 10.0;
    constexpr double kHighestHz = 24000.0;
    // The frequency of bin 1 is used as the spacing between bins.
    const double binHz = ResponseBinHz(1);
    const auto last = long(power.size()) - 1;
    double reference = 0.0;
    int referenceBins = 0;
    // The reference level is the mean of the bins from 200 Hz to 5 kHz. If no bin falls in that
    // range, it is 1.0, so the dB values are taken against unit power.
    for (long k = long(std::ceil(200.0 / binHz)); k <= std::min(last, long(5000.0 / binHz));
         ++k, ++referenceBins)
        reference += power[size_t(k)];
    reference = referenceBins > 0 ? reference / referenceBins : 1.0;
    std::vector<ResponsePoint> points;
    for (int i = 0;; ++i) {
        // With pointsPerOctave 6, point i=6 is 20 Hz and i=67 is about 22989 Hz.
        double hz = kLowestHz * std::exp2(double(i) / pointsPerOctave);
        // Continuing the example: i=68 gives about 25803 Hz, which is replaced by exactly 24000
        // Hz. On the next pass the last point is already 24000 Hz, so the loop stops.
        if (hz > kHighestHz) {
            if (points.back().hz >= kHighestHz)
                break;
            hz = kHighestHz; // the last point lies on the upper end
        }
        // The window spans octaves/2 either side of hz. With octaves=1/6, a 1000 Hz point covers
        // about 943.9 to 1059.5 Hz; with 10 Hz bins that is bins 95 to 105.
        long low = std::clamp(long(std::ceil(hz * std::exp2(-octaves / 2.0) / binHz)), 0L, last);
        long high = std::clamp(long(std::floor(hz * std::exp2(octaves / 2.0) / binHz)), 0L, last);
        if (low > high) // narrower than a bin: the nearest one
            low = high = std::clamp(long(std::lround(hz / binHz)), 0L, last);
        double sum = 0.0;
        for (long k = low; k <= high; ++k)
            sum += power[size_t(k)];
        // The value is the mean power in the window divided by the reference, expressed in dB.
        points.push_back({hz, 10.0 * std::log10(sum / double(high - low + 1) / reference)});
    }
    return points;
}

void WriteSmoothedResponseCsv(const std::string& path, const CMeasurement& measurement, int pointsPerOctave,
                              double octaves) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "w"), std::fclose);
    if (!file)
        throw CliError(WithReason("cannot write " + path, errno), kExitFailure);
    bool ok = std::fputs("frequency_hz,power_db\n", file.get()) >= 0;
    for (const ResponsePoint& point : SmoothedResponse(measurement.mAPFR, pointsPerOctave, octaves))
        ok = ok && std::fprintf(file.get(), "%.17g,%.17g\n", point.hz, point.db) > 0;
    const bool closed = std::fclose(file.release()) == 0;
    if (!ok || !closed)
        throw CliError(WithReason("cannot write " + path, errno), kExitFailure);
}

void WriteFilterWav(const std::string& path, uint32_t sampleRate, const std::vector<double>& taps) {
    std::vector<float> samples(taps.size());
    for (size_t i = 0; i < taps.size(); ++i)
        samples[i] = float(taps[i] / kFilterScaleUnity);
    WriteWavOrThrow(path, sampleRate, samples, WavSampleFormat::Float32);
}

} // namespace roomfit::cli
