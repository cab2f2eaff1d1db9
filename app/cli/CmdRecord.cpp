/*
 * Implements the "record" command, which captures one channel of an input device at 48000 Hz into
 * a GrowingWav while a RecordObserver draws the level meter on stderr. Run checks the arguments
 * and the output first, then opens the device, channel and file, and starts the Recorder in
 * testing mode; a single-shot timer switches it to recording. A callback handed to the session's
 * run appends newly arrived samples and stops the recorder at the wanted length, and a second
 * callback only stops it. After the loop a last save runs, and the exit status tells a signal, a
 * short recording and success apart.
 */
#include "app/cli/CliArgs.h"
#include "app/cli/CliCommand.h"
#include "app/cli/CliSession.h"
#include "app/cli/GrowingWav.h"
#include "app/cli/ProgressLine.h"
#include "audio/Recorder.h"

#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace roomfit::cli {
namespace {

// The only rate the command accepts: the device must offer it, the recorder must report it, and
// seconds become frames through it, so 10 s is 480000 frames.
constexpr double kSampleRate = 48000.0;
// Used by the QTimer::singleShot in Run, so the switch to recording happens from the running event
// loop.
constexpr int kStartDelayMs = 20; // testing mode first, then recording, as a measurement does

// Shows the meter and the seconds recorded on stderr and ends the loop with the run.
class RecordObserver : public RecorderObserver {
public:
    // Holds a reference to the pointer rather than the recorder, because the Recorder is built
    // with this observer and only exists after it; Run sets the pointer right after constructing
    // the Recorder.
    RecordObserver(Recorder*& recorder, double seconds) : rRecorder(recorder), mSeconds(seconds) {}

    void testingInputStarted() override {}
    void recordingStarted() override {}
    // Either end of the capture quits the Qt event loop, so that Run continues past session.run.
    void testingInputEnded() override { QCoreApplication::quit(); }
    void recordingEnded(MacChannel*) override { QCoreApplication::quit(); }
    void updateTestingMeter() override { show(false); }
    void updateRecordingMeter() override { show(true); }

    // Run calls this after the loop, before printing its summary line to stderr.
    void finishLine() { mProgress.end(); }

private:
    void show(bool recording) {
        // While testing, nothing counts as recorded yet, so 0 s is shown; while recording, frames
        // over 48000 give the seconds, e.g. 96000 frames show 2.0 s.
        const double seconds = recording ? double(rRecorder->recording().size()) / kSampleRate : 0.0;
        // The fraction is the recorded seconds over the wanted length while recording (2 of 10 s
        // gives 0.2) and -1 during testing.
        mProgress.showf(recording ? seconds / mSeconds : -1.0, "  %s  %5.1f s / %.1f s",
                        MeterText(rRecorder->inputMeter()).c_str(), seconds, mSeconds);
    }

    // Null until Run assigns it; show dereferences it, so meter updates must not arrive before the
    // assignment.
    Recorder*& rRecorder;
    double mSeconds;
    ProgressLine mProgress;
};

// Each entry names an option and whether it takes a value; the last two are old spellings mapped
// onto the option named third.
const std::vector<OptionSpec> kOptions = {{"--input-device", true},
                                          {"--mic-channel", true},
                                          {"--seconds", true},
                                          {"-o", true},
                                          {"--output", true},
                                          {"--device", true, "--input-device"},
                                          {"--channel", true, "--mic-channel"}};

// The output checked before a device is opened; a device (/dev/null, a named
// pipe) takes the stream as it is.
void CheckRecordingOutput(const std::string& path) {
    // A failed query returns false, so a path that cannot be inspected counts as missing and still
    // gets the file check; only an existing non-regular path skips it.
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error) || !std::filesystem::exists(path, error))
        CheckOutputFile(path, OutputKind::Wav, "-o");
}

// Starts the capture in testing mode, as a measurement does; throws when the server refuses it.
void StartCapture(Recorder& recorder, MacDevice& device, MacChannel* channel, double seconds,
                  GrowingWav& wav) {
    // One second of headroom over the wanted length, so the recorder's own limit is not reached
    // before Run stops it at exactly the wanted frames.
    recorder.setMaximumRecordingSeconds(seconds + 1.0);
    recorder.setDevice(&device);
    recorder.recordWithInputChannel(channel, nullptr, true);
    // A capture that did not start, or that runs at any rate but 48000 Hz, is undone: the recorder
    // stops and the newly created file is removed (stdout is left alone) before the failure is
    // thrown.
    if (!recorder.isCapturing() || recorder.recordingSampleRate() != kSampleRate) {
        recorder.stop();
        wav.discard();
        throw CliError("could not capture from '" + device.name() + "': the sound server refused the stream",
                       kExitFailure);
    }
}

int Run(const std::vector<std::string>& arguments) {
    const CliArgs args(arguments, kOptions);
    // No positional arguments are accepted; the first one found is named in the error.
    if (!args.positionals().empty())
        throw CliError("unexpected argument '" + args.positionals().front() + "' (see --help)");
    // -o wins when both -o and --output are given.
    const auto outputPath = args.value("-o") ? args.value("-o") : args.value("--output");
    if (!args.has("--input-device") || !args.has("--mic-channel") || !outputPath)
        throw CliError("needs --input-device, --mic-channel and -o (see --help)");
    // The negated test also rejects NaN, since every comparison with NaN is false.
    const double seconds = args.number("--seconds", 30.0);
    if (!(seconds > 0.0 && seconds <= 3600.0))
        throw CliError("--seconds must be more than 0 and at most 3600");
    // Checked before the session and devices exist, so a bad output fails without opening the
    // sound server.
    CheckRecordingOutput(*outputPath);

    CliSession session;
    CliDevices devices;
    MacDevice* device = devices.input(*args.value("--input-device"));
    MacChannel* channel = FindChannel(*device, *args.value("--mic-channel"));
    RequireSampleRate(*device, kSampleRate);

    // Constructing the file writes its header at once, so an unwritable output fails before the
    // capture starts.
    GrowingWav wav(*outputPath, uint32_t(kSampleRate));
    // The observer needs the recorder and the recorder needs the observer: the pointer starts
    // null, is bound by reference into the observer, and is set once the Recorder exists.
    Recorder* recorderPointer = nullptr;
    RecordObserver observer(recorderPointer, seconds);
    Recorder recorder(&observer);
    recorderPointer = &recorder;
    StartCapture(recorder, *device, channel, seconds, wav);
    std::fprintf(stderr, "Recording %s, channel %u (%s), %.1f s at 48000 Hz. Ctrl-C stops early.\n",
                 device->name().c_str(), channel->channelID(), channel->name().c_str(), seconds);

    // Rounded to the nearest frame: 2.5 s gives 120000.
    const auto wanted = size_t(std::llround(seconds * kSampleRate));
    // The samples go to the file as they arrive, so that it keeps them whatever ends the run.
    const auto save = [&, wanted] {
        // The recording may run past the wanted length before stop takes effect; only its first
        // wanted samples are ever written.
        const std::span<float> samples =
            recorder.recording().first(std::min(recorder.recording().size(), wanted));
        // Only the part beyond what the file already holds is appended, so repeated saves write
        // each sample once: with 4800 frames written and 9600 recorded, samples 4800 to 9599 are
        // appended.
        if (samples.size() > wav.frames())
            wav.append(samples.subspan(wav.frames()));
    };
    QTimer::singleShot(kStartDelayMs, [&] { recorder.setTesting(false); });
    session.run(
        20,
        [&] {
            save();
            // The isRecording test keeps the stop from firing during the testing phase.
            if (recorder.isRecording() && wav.frames() >= wanted)
                recorder.stop();
        },
        [&] { recorder.stop(); });
    observer.finishLine();
    // Picks up samples that arrived after the last callback but before the recorder stopped.
    save();
    std::fprintf(stderr, "Wrote %.2f s to %s\n", double(wav.frames()) / kSampleRate, outputPath->c_str());
    // A signal takes precedence over a short recording: what was saved stays in the file and the
    // session's interrupted status is returned.
    if (session.signal() != 0)
        return session.interruptedStatus();
    // Without a signal, fewer frames than wanted means the capture ended by itself.
    if (wav.frames() < wanted)
        throw CliError("the recording ended early: the input device is gone", kExitFailure);
    return kExitOk;
}

// Registration runs during static initialisation through this variable's initialiser, handing over
// the name, a one-line summary, the usage text and Run.
const bool registered = RegisterCommand(
    {"record", "record one input channel to a WAV file",
     "Usage: roomfit-cli record --input-device DEV --mic-channel N [--seconds S] -o FILE.wav\n\n"
     "Records one channel of an input device at 48000 Hz, as a measurement does, showing a live\n"
     "level meter and the seconds recorded on stderr, and writes a 24-bit mono WAV file.\n\n"
     "  --input-device DEV  the input device: ID, UID or name (see roomfit-cli devices)\n"
     "  --mic-channel N     its channel: number (from 1) or name\n"
     "  --seconds S         length of the recording (default 30)\n"
     "  -o, --output FILE   the WAV file to write; - for stdout (a stream of unknown size)\n\n"
     "The file is written as the recording goes, its header kept up to date: Ctrl-C, SIGTERM\n"
     "and SIGHUP end the recording early and leave a valid WAV of what was recorded.\n\n"
     "Example: roomfit-cli record --input-device 'USB Mic' --mic-channel 1 --seconds 10 -o room.wav\n\n"
     "Exit status: 0 recorded, 1 system failure (no sound server, the device went away, the\n"
     "file cannot be written), 2 bad arguments, 130 Ctrl-C, 143 SIGTERM, 129 SIGHUP.\n"
     "Environment: ROOMFIT_AUDIO (pulse or virtual), ROOMFIT_VIRTUAL_SPEED, ROOMFIT_LOG_STDERR.\n",
     Run});

} // namespace
} // namespace roomfit::cli
