#include "app/cli/AnalysisOutputs.h"
#include "core/SampleScales.h"

#include "app/cli/CliCommand.h"
#include "app/cli/CliFiles.h"
#include "app/cli/MeasurementReport.h"
#include "measurement/CMeasurement.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace roomfit::cli {

void WriteResponseCsv(const std::string& path, const CMeasurement& measurement) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "w"), std::fclose);
    if (!file)
        throw CliError("cannot write " + path + ": " + std::strerror(errno));
    bool ok = std::fputs("frequency_hz,power,power_db\n", file.get()) >= 0;
    for (uint32_t k = 0; k < measurement.mAPFR.size() && ok; ++k) {
        const double power = measurement.mAPFR[k];
        ok = std::fprintf(file.get(), "%.17g,%.17g,%.17g\n", ResponseBinHz(k), power,
                          10.0 * std::log10(power)) > 0;
    }
    const bool closed = std::fclose(file.release()) == 0;
    if (!ok || !closed)
        throw CliError("cannot write " + path + ": " + std::strerror(errno));
}

void WriteFilterWav(const std::string& path, uint32_t sampleRate, const std::vector<double>& taps) {
    std::vector<float> samples(taps.size());
    for (size_t i = 0; i < taps.size(); ++i)
        samples[i] = float(taps[i] / kFilterScaleUnity);
    WriteWavOrThrow(path, sampleRate, samples, WavSampleFormat::Float32);
}

} // namespace roomfit::cli
