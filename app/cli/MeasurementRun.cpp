#include "app/cli/MeasurementRun.h"

#include "app/cli/CliCommand.h"
#include "app/cli/CliFiles.h"
#include "control/FilterManager.h"
#include "core/ResourceFolder.h"
#include "measurement/CMeasurement.h"
#include "measurement/CMeasurementException.h"
#include "measurement/RecordingConversion.h"

#include <cstdio>

namespace roomfit::cli {
namespace {

constexpr uint32_t kRate = CMeasurement::kRecordingSampleRate;
constexpr size_t kRecordingFrames = size_t{CMeasurement::kRecordingSeconds} * kRate;
constexpr size_t kShortestFrames = 6 * kRate; // the analysis skips 3 s and needs whole periods after them

void RequireLoaded(const RawAudioFileStruct& signal, const char* fileName) {
    if (signal.mData.empty())
        throw CliError(std::string("cannot load the reference signal \"") + fileName + "\" from " +
                           ResourceFolder(),
                       kExitFailure);
}

} // namespace

std::vector<float> ReadRecordingFile(const std::string& path, unsigned channel) {
    WavChannel wav = ReadWavOrThrow(path, channel, kRecordingFrames);
    if (wav.sampleRate != kRate)
        throw CliError(path + " is sampled at " + std::to_string(wav.sampleRate) + " Hz; 48000 Hz needed");
    if (wav.frames < kShortestFrames) {
        char text[160];
        std::snprintf(text, sizeof text, "%s is too short: %.2f s; at least 6 s needed", path.c_str(),
                      double(wav.frames) / kRate);
        throw CliError(text);
    }
    if (wav.frames < kRecordingFrames)
        std::fprintf(stderr, "warning: %s lasts %.2f s; the rest of the 30 s is taken as silence\n",
                     path.c_str(), double(wav.frames) / kRate);
    else if (wav.frames > kRecordingFrames)
        std::fprintf(stderr, "warning: %s lasts %.2f s; only the first 30 s are analysed\n", path.c_str(),
                     double(wav.frames) / kRate);
    return std::move(wav.samples);
}

void FillMeasurementRecording(CMeasurement& measurement, std::vector<float> recording) {
    uint8_t* buffer =
        measurement.GetBuffer(CMeasurement::kRecordingSeconds, kRate, CMeasurement::kRecordingBytesPerSample);
    ConvertRecordingToInt24(recording, buffer, measurement.mRecordingLengthInBytes / 3);
}

int32_t CalculateWithShippedReferences(CMeasurement& measurement) {
    const RawAudioFileStruct inverse = FilterManager::tsi();
    RequireLoaded(inverse, "tsi48.wav");
    const RawAudioFileStruct window = FilterManager::timeWindow();
    RequireLoaded(window, "050_40Hz.wav");
    try {
        measurement.Calculate(inverse.mData.data(), inverse.mData.size(), window.mData.data(),
                              window.mData.size());
    } catch (const CMeasurementException& e) {
        return e.GetErrorCode();
    }
    return 0;
}

} // namespace roomfit::cli
