#include "app/cli/CliArgs.h"
#include "app/cli/CliAudio.h"
#include "app/cli/CliCommand.h"
#include "app/cli/ProgressLine.h"
#include "audio/Recorder.h"
#include "core/SampleConversions.h"
#include "core/WavHeader.h"

#include <QTimer>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

namespace roomfit::cli {
namespace {

constexpr double kSampleRate = 48000.0;
constexpr int kStartDelayMs = 20; // testing mode first, then recording, as a measurement does

std::atomic<bool> gInterrupted{false};

void OnInterrupt(int) {
    gInterrupted.store(true);
}

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// Shows the meter and the seconds recorded on stderr and ends the loop with the run.
class RecordObserver : public RecorderObserver {
public:
    RecordObserver(Recorder*& recorder, double seconds) : rRecorder(recorder), mSeconds(seconds) {}

    void testingInputStarted() override {}
    void recordingStarted() override {}
    void testingInputEnded() override { QCoreApplication::quit(); }
    void recordingEnded(MacChannel*) override { QCoreApplication::quit(); }
    void updateTestingMeter() override { show(false); }
    void updateRecordingMeter() override { show(true); }

    void finishLine() { mProgress.end(); }

private:
    void show(bool recording) {
        const double meter = rRecorder->inputMeter();
        const double seconds = recording ? double(rRecorder->recording().size()) / kSampleRate : 0.0;
        constexpr int kWidth = 30;
        const int filled = int(std::lround(meter * kWidth));
        char bar[kWidth + 1];
        for (int i = 0; i < kWidth; ++i)
            bar[i] = i < filled ? '#' : '-';
        bar[kWidth] = '\0';
        mProgress.showf(recording ? seconds / mSeconds : -1.0, "  [%s] %6.1f dBFS  %5.1f s / %.1f s", bar,
                        meter * 50.0 - 50.0, seconds, mSeconds);
    }

    Recorder*& rRecorder;
    double mSeconds;
    ProgressLine mProgress;
};

bool WriteWav(FILE* file, std::span<float> samples) {
    std::vector<uint8_t> packed(samples.size() * 3);
    ArrFloat32_To_Int24(samples.data(), packed.data(), samples.size());
    t_PCM_WAV_HEADER header;
    InitWavHeader(&header, uint32_t(kSampleRate), 1, 3);
    header.dataSize = uint32_t(packed.size());
    header.riffSize = 36 + header.dataSize;
    return WriteWavHeader(file, header) &&
           std::fwrite(packed.data(), 1, packed.size(), file) == packed.size() && std::fflush(file) == 0;
}

int Run(const std::vector<std::string>& arguments) {
    const CliArgs args(
        arguments,
        {{"--device", true}, {"--channel", true}, {"--seconds", true}, {"-o", true}, {"--output", true}});
    if (!args.positionals().empty())
        throw CliError("unexpected argument '" + args.positionals().front() + "' (see --help)");
    const auto deviceName = args.value("--device");
    const auto channelName = args.value("--channel");
    const auto outputPath = args.value("-o") ? args.value("-o") : args.value("--output");
    if (!deviceName || !channelName || !outputPath)
        throw CliError("needs --device, --channel and -o (see --help)");
    const double seconds = args.number("--seconds", 30.0);
    if (!(seconds > 0.0 && seconds <= 3600.0))
        throw CliError("--seconds must be more than 0 and at most 3600");

    CliEventLoop loop;
    const std::unique_ptr<AudioSystem> system = OpenAudioSystem();
    CliDeviceObserver deviceObserver;
    MacDeviceHandler handler(&deviceObserver, *system);
    handler.updateDevicesAfterStartUp();
    MacDevice* device = FindDevice(handler.inputDevices(), *deviceName, "input");
    MacChannel* channel = FindChannel(*device, *channelName);
    deviceObserver.rInputDevice = device;

    if (float(device->nominalSampleRate()) != float(kSampleRate) &&
        (!device->isValidSampleRate(float(kSampleRate)) || device->setSampleRate(float(kSampleRate)) != 0))
        throw CliError(
            "The sample rate for this device can not be set to 48.000Hz. Please try setting the sample "
            "rate of this device to 48.000Hz externally.",
            kExitFailure);

    std::unique_ptr<FILE, FileCloser> file(std::fopen(outputPath->c_str(), "wb"));
    if (!file)
        throw CliError("cannot write " + *outputPath);

    Recorder* recorderPointer = nullptr;
    RecordObserver observer(recorderPointer, seconds);
    Recorder recorder(&observer);
    recorderPointer = &recorder;
    recorder.setMaximumRecordingSeconds(seconds + 1.0);
    recorder.setDevice(device);

    const auto wanted = size_t(std::llround(seconds * kSampleRate));
    recorder.recordWithInputChannel(channel, nullptr, true);
    if (!recorder.isCapturing() || recorder.recordingSampleRate() != kSampleRate) {
        recorder.stop();
        throw CliError("could not capture from '" + device->name() + "' (see the system log)", kExitFailure);
    }
    std::fprintf(stderr, "Recording %s, channel %u (%s), %.1f s at 48000 Hz. Ctrl-C stops early.\n",
                 device->name().c_str(), channel->channelID(), channel->name().c_str(), seconds);

    gInterrupted.store(false);
    const auto previousHandler = std::signal(SIGINT, OnInterrupt);
    QTimer::singleShot(kStartDelayMs, [&] { recorder.setTesting(false); });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (recorder.isRecording() && (gInterrupted.load() || recorder.recording().size() >= wanted))
            recorder.stop();
    });
    poll.start(20);
    loop.application().exec();
    poll.stop();
    std::signal(SIGINT, previousHandler);
    observer.finishLine();

    std::span<float> samples = recorder.recording();
    if (samples.size() > wanted)
        samples = samples.first(wanted);
    if (!WriteWav(file.get(), samples))
        throw CliError("could not write " + *outputPath, kExitFailure);
    const double recorded = double(samples.size()) / kSampleRate;
    std::fprintf(stderr, "Wrote %.2f s to %s\n", recorded, outputPath->c_str());
    if (gInterrupted.load())
        return kExitInterrupted;
    if (samples.size() < wanted)
        throw CliError("the recording ended early: the input device is gone", kExitFailure);
    return kExitOk;
}

const bool registered = RegisterCommand(
    {"record", "record one input channel to a WAV file",
     "Usage: roomfit-cli record --device ID|UID|NAME --channel N|NAME [--seconds S] -o FILE.wav\n\n"
     "Records one channel of an input device at 48000 Hz, as a measurement does, showing a live\n"
     "level meter and the seconds recorded on stderr, and writes a 24-bit mono WAV file.\n\n"
     "  --device   the input device (see roomfit-cli devices)\n"
     "  --channel  its channel: number (from 1) or name\n"
     "  --seconds  length of the recording (default 30)\n"
     "  -o, --output  the WAV file to write\n\n"
     "Ctrl-C ends the recording early and keeps what was recorded.\n",
     Run});

} // namespace
} // namespace roomfit::cli
