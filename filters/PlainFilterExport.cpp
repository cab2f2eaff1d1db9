/*
 * Designs 4096-tap correction filters for ordinary WAV players. The same magnitude and
 * minimum-phase design steps as the 4096-tap pack family are used, and the taps are rescaled so
 * unity gain is 1.0. One 32-bit float mono file is written per save rate.
 */
#include "filters/PlainFilterExport.h"
#include "core/SampleScales.h"

#include "core/WavFileIo.h"
#include "filters/ExportFilterDesign.h"
#include "filters/FilterPaths.h"
#include "measurement/CMeasurement.h"
#include "measurement/FilterDesign.h"

std::vector<float> PlainFilterTaps(const CMeasurement& measurement, uint32_t sampleRate) {
    const std::vector<double> magnitudes = MakeLinearCorrectionMagnitude(
        measurement.mSmoothedLogResponse, FIR_TAPS_VEXA, measurement.mLinearAxisLength, sampleRate);
    if (magnitudes.empty())
        return {};
    // An empty design result passes through as an empty filter, which the caller reports.
    const std::vector<double> taps = DesignExportFilter(magnitudes.data(), FIR_TAPS_VEXA);
    std::vector<float> filter(taps.size());
    for (size_t t = 0; t < taps.size(); ++t)
        filter[t] = static_cast<float>(taps[t] / kFilterScaleUnity);
    return filter;
}

std::string PlainFilterPath(const std::string& prefix, int32_t sampleRate) {
    // For example, prefix "room" at 48000 Hz gives "room_48000.wav".
    return prefix + "_" + std::to_string(sampleRate) + ".wav";
}

bool SavePlainFilters(const CMeasurement& measurement, const std::string& prefix, std::string& error) {
    for (const int32_t rate : FIR_SAVE_FREQUENCIES) {
        const std::vector<float> filter = PlainFilterTaps(measurement, static_cast<uint32_t>(rate));
        // Writing stops at the first failing rate, and the files of earlier rates stay on disk.
        if (filter.empty()) {
            error = std::string(measurement.mName) + " has no calculated response for a " +
                    std::to_string(rate) + " Hz filter";
            return false;
        }
        if (!WriteMonoWav(PlainFilterPath(prefix, rate), static_cast<uint32_t>(rate), filter,
                          WavSampleFormat::Float32, error))
            return false;
    }
    return true;
}
