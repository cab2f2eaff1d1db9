/*
 * Loads a recording from a file, a pipe or stdin, fits it into a measurement's 24-bit buffer and
 * runs the calculation with the shipped reference signals. ReadRecordingFile copies input that
 * cannot seek to a temporary file. It reads a WAV channel directly when the rate already matches,
 * otherwise decodes the file, and then rejects or warns on its length. FillMeasurementRecording
 * and CalculateWithShippedReferences are called in that order on the same CMeasurement; the second
 * turns a CMeasurementException into its error code.
 */
#include "app/cli/MeasurementRun.h"

#include "app/cli/CliCommand.h"
#include "app/cli/CliFiles.h"
#include "app/cli/CliOutputs.h"
#include "audio/AudioFileDecoder.h"
#include "control/FilterManager.h"
#include "core/ResourceFolder.h"
#include "measurement/CMeasurement.h"
#include "measurement/CMeasurementException.h"
#include "measurement/RecordingConversion.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <unistd.h>

namespace roomfit::cli {
namespace {

constexpr uint32_t kRate = CMeasurement::kRecordingSampleRate;
constexpr size_t kRecordingFrames = size_t{CMeasurement::kRecordingSeconds} * kRate;
// At 48000 Hz this is 288000 frames; a 5 s recording of 240000 frames is rejected.
constexpr size_t kShortestFrames = 6 * kRate; // the analysis skips 3 s and needs whole periods after them

void RequireLoaded(const RawAudioFileStruct& signal, const char* fileName) {
    // An empty mData is taken as a failed load. This is a setup failure (kExitFailure), not bad
    // user input.
    if (signal.mData.empty())
        throw CliError(std::string("cannot load the reference signal \"") + fileName + "\" from " +
                           ResourceFolder(),
                       kExitFailure);
}

} // namespace

namespace {

// A stream (stdin, a pipe) copied to a temporary file, since the readers
// need to seek; removed at the end, or by the signal watcher.
class SpooledInput {
public:
    // The copy goes to a fixed name under TMPDIR, or /tmp when TMPDIR is unset or empty.
    explicit SpooledInput(FILE* source) : mFile(TemporaryInputPath()) {
        std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(mFile.path().c_str(), "wb"), std::fclose);
        if (!out)
            throw CliError(WithReason("cannot keep the input stream in " + mFile.path(), errno),
                           kExitFailure);
        char buffer[65536];
        // The stream is copied in 64 KiB chunks until fread returns 0. A short fwrite means the
        // temporary file could not take the data.
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, source)) > 0;)
            if (std::fwrite(buffer, 1, got, out.get()) != got)
                throw CliError(WithReason("cannot keep the input stream in " + mFile.path(), errno),
                               kExitFailure);
        // fread also returns 0 on a read error, so ferror tells a failed read from end of input.
        // That case throws without kExitFailure, as an input problem.
        if (std::ferror(source))
            throw CliError(WithReason("cannot read the input stream", errno));
        // release() hands the FILE over so that unique_ptr does not close it again. The fclose
        // result is checked because buffered write errors can first show up there.
        if (std::fclose(out.release()) != 0)
            throw CliError(WithReason("cannot keep the input stream in " + mFile.path(), errno),
                           kExitFailure);
    }
    const std::string& path() const { return mFile.path(); }

private:
    static std::string TemporaryInputPath() {
        const char* folder = std::getenv("TMPDIR");
        return std::string(folder && *folder ? folder : "/tmp") + "/roomfit-input";
    }
    StagedFile mFile; // never committed
};

// A recording of any format FFmpeg reads, resampled to 48000 Hz, at most maxFrames frames.
std::vector<float> DecodeRecording(const std::string& name, const std::string& path, unsigned channel) {
    AudioFileDecoder decoder;
    if (!decoder.open(path) || !decoder.start(0, false))
        throw CliError("cannot read " + name + ": " + decoder.error());
    // Channels are indexed as 0-based. A mono file still passes channel 0, because max(channels,
    // 1) treats 0 reported channels as one.
    if (decoder.channels() > 2 || channel >= std::max(decoder.channels(), 1u))
        throw CliError(name + ": channel " + std::to_string(channel + 1) +
                       " cannot be taken from a file of " + std::to_string(decoder.channels()) +
                       " channels in this format (convert it to WAV)");
    if (decoder.sampleRate() != kRate)
        Warn(name + " is sampled at " + std::to_string(int(decoder.sampleRate())) +
             " Hz; resampled to 48000 Hz");
    // render fills interleaved stereo frames, so the requested channel is picked at stride 2:
    // frame i of channel 1 is stereo[2 * i + 1].
    std::vector<float> stereo(2 * kRecordingFrames);
    const size_t frames = decoder.render(stereo.data(), kRecordingFrames);
    std::vector<float> samples(frames);
    for (size_t i = 0; i < frames; ++i)
        samples[i] = stereo[2 * i + channel];
    return samples;
}

} // namespace

std::vector<float> ReadRecordingFile(const std::string& path, unsigned channel) {
    std::error_code error;
    // The error_code overloads report trouble through error instead of throwing; a path that
    // cannot be checked simply counts as not a folder.
    if (std::filesystem::is_directory(path, error))
        throw CliError(path + " is a folder, not a recording");
    // "-" means stdin. An existing path that is not a regular file (a FIFO or device) is also
    // treated as a stream and spooled so the readers can seek.
    const bool stream = path == "-" || (std::filesystem::exists(path, error) &&
                                        !std::filesystem::is_regular_file(path, error));
    // stdin has no path to check. For other paths, access reports an unreadable file with errno
    // before any reading starts.
    if (path != "-" && access(path.c_str(), R_OK) != 0)
        throw CliError(WithReason("cannot read " + path, errno));
    std::optional<SpooledInput> spooled;
    if (stream) {
        const auto closer = [](FILE* file) {
            // stdin is never closed, since the process still owns it.
            if (file != stdin)
                std::fclose(file);
        };
        const std::unique_ptr<FILE, decltype(closer)> input(
            path == "-" ? stdin : std::fopen(path.c_str(), "rb"), closer);
        if (!input)
            throw CliError(WithReason("cannot read " + path, errno));
        spooled.emplace(input.get());
    }
    const std::string& file = spooled ? spooled->path() : path;
    // Messages name "stdin" rather than "-" or the temporary file's path.
    const std::string name = path == "-" ? std::string("stdin") : path;
    WavChannel wav;
    std::string wavError;
    std::vector<float> samples;
    // A WAV at the recording rate is used directly. A channel beyond a WAV's channel count ends
    // with the WAV reader's message. Anything else, including a WAV at another rate, goes through
    // the decoder.
    if (ReadWavChannel(file, channel, kRecordingFrames, wav, wavError) && wav.sampleRate == kRate)
        samples = std::move(wav.samples); // read as it is, sample for sample
    else if (wav.channels != 0 && channel >= wav.channels)
        throw CliError(wavError);
    else
        samples = DecodeRecording(name, file, channel);
    if (samples.size() < kShortestFrames) {
        char text[160];
        std::snprintf(text, sizeof text, "%s is too short: %.2f s; at least 6 s needed", name.c_str(),
                      double(samples.size()) / kRate);
        throw CliError(text);
    }
    // Both the WAV read and the decoder stop at kRecordingFrames. The over-30 s notice therefore
    // relies on wav.frames, the frame count the WAV reader reports.
    if (samples.size() < kRecordingFrames) {
        char text[64];
        std::snprintf(text, sizeof text, " lasts %.2f s", double(samples.size()) / kRate);
        Warn(name + text + "; the rest of the 30 s is taken as silence");
    } else if (wav.frames > kRecordingFrames)
        Warn(name + " lasts " + std::to_string(wav.frames / kRate) + " s; only the first 30 s are analysed");
    return samples;
}

void FillMeasurementRecording(CMeasurement& measurement, std::vector<float> recording) {
    uint8_t* buffer =
        measurement.GetBuffer(CMeasurement::kRecordingSeconds, kRate, CMeasurement::kRecordingBytesPerSample);
    // Each 24-bit sample takes 3 bytes, so this is the sample count: 30 s at 48000 Hz gives
    // 4320000 bytes and 1440000 samples.
    ConvertRecordingToInt24(recording, buffer, measurement.mRecordingLengthInBytes / 3);
}

int32_t CalculateWithShippedReferences(CMeasurement& measurement) {
    const RawAudioFileStruct inverse = FilterManager::tsi();
    // The file names are only used in the error message when the reference is missing.
    RequireLoaded(inverse, "tsi48.wav");
    const RawAudioFileStruct window = FilterManager::timeWindow();
    RequireLoaded(window, "050_40Hz.wav");
    // Only CMeasurementException is turned into a code; any other exception passes to the caller.
    try {
        measurement.Calculate(inverse.mData.data(), inverse.mData.size(), window.mData.data(),
                              window.mData.size());
    } catch (const CMeasurementException& e) {
        return e.GetErrorCode();
    }
    return 0;
}

} // namespace roomfit::cli
