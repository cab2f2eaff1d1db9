/*
 * Implements the measure command. It first reads every option and checks every output, then opens
 * the audio system and builds an Engine driven by a MeasureSession. It selects the output and
 * input devices and starts the session on the event loop to measure each chosen output channel
 * through one microphone channel. When the loop ends, the session's outcome decides what follows:
 * an interruption returns the signal status, a lost server or a stopped session is a failure, and
 * otherwise the measured channels' results are staged and committed together. Channels with
 * dropouts or failures are reported through the exit status only after the others' results are
 * written.
 */
#include "app/cli/CliArgs.h"
#include "app/cli/CliAudio.h"
#include "app/cli/CliCommand.h"
#include "app/cli/CliFiles.h"
#include "app/cli/CliOutputs.h"
#include "app/cli/CliSession.h"
#include "app/cli/FilterPackOutput.h"
#include "app/cli/GraphPictureOutput.h"
#include "app/cli/MeasureSession.h"
#include "audio/MacChannel.h"
#include "audio/MacDevice.h"
#include "control/MacMeasurement.h"
#include "engine/Engine.h"
#include "language/Languages.h"
#include "language/StringTable.h"
#include "measurement/CMeasurement.h"

#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>

namespace roomfit::cli {
namespace {

// ChosenChannels enforces this limit, and its error text states the same 8.
constexpr size_t kMaxChannels = 8;

// The option values kept after parsing. Each optional folder and the picture file stays unset
// unless its option was given.
struct MeasureOptions {
    std::string outputDevice, inputDevice, microphone;
    std::optional<std::string> channelList, packFolder, plainFolder, responseFolder, pictureFile;
    bool replace = false;
    double testSeconds = 3.0;
    double volume = 1.0;
};

// Every option read and every output checked before a device is opened.
MeasureOptions ReadOptions(const std::vector<std::string>& arguments, MeasureSession::Settings& settings) {
    const CliArgs args(arguments, {{"--output-device", true},
                                   {"--input-device", true},
                                   {"--mic-channel", true},
                                   {"--channels", true},
                                   {"--name-prefix", true},
                                   {"--test-seconds", true},
                                   {"--volume", true},
                                   {"--out", true},
                                   {"--replace", false},
                                   {"--plain", true},
                                   {"--responses", true},
                                   {"--plot", true},
                                   {"--json", false},
                                   {"--output", true, "--output-device"},
                                   {"--input", true, "--input-device"}});
    if (!args.positionals().empty())
        throw CliError("unexpected argument '" + args.positionals().front() + "' (see --help)");
    if (!args.has("--output-device") || !args.has("--input-device") || !args.has("--mic-channel"))
        throw CliError("needs --output-device, --input-device and --mic-channel (see --help)");
    // The aggregate follows the field order of MeasureOptions: the three required strings, then
    // channelList, packFolder, plainFolder, responseFolder and pictureFile. The three dereferences
    // rely on the presence check just above.
    MeasureOptions o{
        *args.value("--output-device"), *args.value("--input-device"), *args.value("--mic-channel"),
        args.value("--channels"),       args.value("--out"),           args.value("--plain"),
        args.value("--responses"),      args.value("--plot")};
    o.replace = args.has("--replace");
    if (o.replace && !o.packFolder)
        throw CliError("--replace goes with --out DIR");
    o.testSeconds = args.number("--test-seconds", 3.0);
    // The negated test also refuses NaN; 0 is allowed and skips the input test.
    if (!(o.testSeconds >= 0.0 && o.testSeconds <= 600.0))
        throw CliError("--test-seconds must be from 0 to 600");
    o.volume = args.has("--volume") ? ParseVolume(*args.value("--volume"), "--volume") : 1.0;
    if (o.packFolder)
        CheckFilterPackOutput(*o.packFolder, "--out");
    if (o.plainFolder)
        CheckOutputFolder(*o.plainFolder, "--plain");
    if (o.responseFolder)
        CheckOutputFolder(*o.responseFolder, "--responses");
    if (o.pictureFile)
        CheckOutputFile(*o.pictureFile, OutputKind::Png, "--plot");
    // These settings travel back to Run through the reference, alongside the returned options.
    settings.testSeconds = o.testSeconds;
    settings.json = args.has("--json");
    settings.namePrefix = args.valueOr("--name-prefix", "");
    return o;
}

// The output channels named by --channels (numbers from 1), or all of them.
std::vector<MacChannel*> ChosenChannels(const MacDevice& output, const std::optional<std::string>& list) {
    // With no list every channel of the device is taken. The loop below then runs no times,
    // because its condition tests list.
    std::vector<MacChannel*> channels;
    if (!list) {
        for (const auto& channel : output.channels())
            channels.push_back(channel.get());
    }
    std::stringstream stream(list.value_or(""));
    // Example: "1,3" on a four-channel device takes channels()[0] and channels()[2]; "1,1" fails
    // as listed twice, and "5" fails as no such channel.
    for (std::string item; list && std::getline(stream, item, ',');) {
        const long number = ParseInteger(item, "--channels");
        if (number < 1 || size_t(number) > output.channels().size())
            throw CliError("--channels: '" + output.name() + "' has no channel " + std::to_string(number));
        MacChannel* channel = output.channels()[size_t(number - 1)].get();
        if (std::find(channels.begin(), channels.end(), channel) != channels.end())
            throw CliError("--channels: channel " + item + " is listed twice");
        channels.push_back(channel);
    }
    // An empty --channels string yields no items and so lands here with "no channel given".
    if (channels.empty())
        throw CliError(list ? "--channels: no channel given"
                            : "'" + output.name() + "' has no output channels");
    // This also applies to the default of all channels, so a device with more than 8 channels
    // needs --channels.
    if (channels.size() > kMaxChannels)
        throw CliError("at most 8 channels can be measured at a time; choose them with --channels");
    return channels;
}

// The results of the measured channels, each written whole or not at all.
void WriteResults(const MeasureOptions& o, const std::vector<MacChannel*>& measured,
                  const std::string& outputName) {
    const bool wanted = o.packFolder || o.plainFolder || o.responseFolder || o.pictureFile;
    // No measured channel is not an error here. The note is printed only when some output was
    // asked for.
    if (measured.empty()) {
        if (wanted)
            std::fprintf(stderr, "roomfit-cli measure: nothing written: no channel was measured\n");
        return;
    }
    // records and names keep the order of measured, for the pack, the per-channel files and the
    // picture title.
    std::vector<CMeasurement*> records;
    std::vector<std::string> names;
    for (MacChannel* channel : measured) {
        records.push_back(channel->currentMeasurement()->cMeasurement());
        names.push_back(channel->name());
    }
    StagedOutputs outputs;
    // All records go into one staged pack, so a multi-channel pack arrives whole or not at all.
    if (o.packFolder)
        WriteFilterPack(outputs.folder(*o.packFolder, StagedFolder::Kind::ExportPack, o.replace), records);
    if (o.plainFolder) {
        // The plain filters of every channel share one staged folder, so they commit together.
        const std::string& folder = outputs.folder(*o.plainFolder, StagedFolder::Kind::AnyFiles);
        for (const CMeasurement* record : records)
            WritePlainFilters(folder, *record);
    }
    if (o.responseFolder) {
        const std::string& folder = outputs.folder(*o.responseFolder, StagedFolder::Kind::AnyFiles);
        for (const CMeasurement* record : records)
            WriteResponseFile(folder, *record);
    }
    if (o.pictureFile)
        WriteGraphPicture(outputs.file(*o.pictureFile), measured, GraphPictureTitle(outputName, names), {});
    // The "Written" messages print only after the commit succeeds; an exception from commit skips
    // them.
    outputs.commit();
    for (const auto& folder : {o.packFolder, o.plainFolder, o.responseFolder})
        if (folder)
            std::fprintf(stderr, "Written to %s\n", folder->c_str());
    if (o.pictureFile)
        std::fprintf(stderr, "Picture of the measurement written to %s\n", o.pictureFile->c_str());
}

int Run(const std::vector<std::string>& arguments) {
    MeasureSession::Settings settings;
    const MeasureOptions o = ReadOptions(arguments, settings);
    // The drawing flag is passed to the event loop only when --plot asks for a picture.
    CliSession cli(o.pictureFile.has_value());
    const std::unique_ptr<AudioSystem> system = OpenAudioSystem();
    settings.speed = system->speed(); // the virtual devices may run faster
    MeasureSession session(settings);
    const StringTable texts = StringTable::ForLanguage(DetectSystemLanguage());
    Engine engine(&session, &texts, *system);
    // The engine is built with the session and then attached back to it, so each can reach the
    // other.
    session.attach(&engine);
    // The recording time scales with the speed: at speed 2 the timer runs for half of
    // Engine::kRecordingSeconds.
    engine.setRecordingTimerSeconds(Engine::kRecordingSeconds / settings.speed);
    engine.setupAfterLaunch();

    // The devices are looked up in the engine's lists after setupAfterLaunch, and the microphone
    // among the input device's channels.
    MacDevice* output = FindDevice(engine.outputDevices(), o.outputDevice, "output");
    MacDevice* input = FindDevice(engine.inputDevices(), o.inputDevice, "input");
    MacChannel* microphone = FindChannel(*input, o.microphone);
    // Channels are chosen before the selections change, so a bad --channels fails before either
    // device is switched.
    const std::vector<MacChannel*> channels = ChosenChannels(*output, o.channelList);
    engine.outputDeviceSelectionDidChange(output);
    engine.inputDeviceSelectionDidChange(input);
    // Any error the session showed while the devices were selected ends the command, with the
    // first such error as a failure.
    if (!session.shownErrors().empty())
        throw CliError(session.shownErrors().front(), kExitFailure);
    engine.setOutputVolume(float(o.volume));

    std::fprintf(stderr, "Measuring %zu channel(s) of %s with %s, channel %u (%s). Ctrl-C cancels.\n",
                 channels.size(), output->name().c_str(), input->name().c_str(), microphone->channelID(),
                 microphone->name().c_str());
    // The zero-delay timer fires once the loop runs, so the session starts inside cli.run. The [&]
    // captures stay valid because run blocks until the loop quits.
    QTimer::singleShot(0, [&] { session.start(channels, microphone); });
    // With no poll, the 50 ms timer only watches for a signal, which asks the session to
    // interrupt. The loop ends when the session's work quits it.
    cli.run(50, {}, [&] { session.interrupt(); });
    // An interrupted session returns 128 plus the signal number (130 for Ctrl-C) and writes
    // nothing.
    if (session.outcome() == MeasureSession::Outcome::Interrupted)
        return cli.interruptedStatus();
    // A session that did not finish is blamed on the server when the server went away, because
    // that message gives the real cause.
    if (session.outcome() != MeasureSession::Outcome::Done && ServerWentAway(*system))
        throw CliError(LostServerMessage(*system), kExitFailure);
    if (session.outcome() != MeasureSession::Outcome::Done)
        throw CliError(session.errorMessage().empty() ? "the measurement stopped" : session.errorMessage(),
                       kExitFailure);
    // From here on the session is Done. Only channels listed as measured contribute results.
    WriteResults(o, session.measuredChannels(), output->name());
    // Dropouts outrank failed channels: the dropout status is returned even when some channel also
    // failed.
    if (session.interruptedCount() > 0)
        throw CliError(session.interruptionMessage(), kExitDropouts);
    return session.failedCount() > 0 ? kExitMeasurement : kExitOk;
}

// Like the other commands, this registers during static initialisation through the constant's
// initialiser.
const bool registered = RegisterCommand(
    {"measure", "measure output channels through a microphone and save their correction filters",
     "Usage: roomfit-cli measure --output-device DEV --input-device DEV --mic-channel N\n"
     "                           [--channels 1,2,...] [--name-prefix P] [--test-seconds S]\n"
     "                           [--volume V] [--out DIR [--replace]] [--plain DIR]\n"
     "                           [--responses DIR] [--plot FILE.png] [--json]\n"
     "\n"
     "Measures each listed output channel as the measurement tab does: the test sweep\n"
     "plays on the channel while the microphone level is shown for S seconds, then 30\n"
     "seconds are recorded and the correction filters are calculated. Both devices are\n"
     "set to 48000 Hz first. Devices are named by ID, UID or name (see 'devices').\n"
     "\n"
     "  --output-device DEV  the output device that drives the loudspeakers\n"
     "  --input-device DEV   the input device of the measurement microphone\n"
     "  --mic-channel N      the microphone's channel of the input device, number from 1 or name\n"
     "  --channels LIST      output channels to measure, numbers from 1, each once (default\n"
     "                       all, at most 8)\n"
     "  --name-prefix P      put P before each channel's name in the filter names\n"
     "  --test-seconds S     length of the input test before each recording (default 3)\n"
     "  --volume V           output volume of the test signal, linear from 0 to 1 or in dB\n"
     "                       (-6dB) (default 1)\n"
     "  --out DIR            add the filter pack of the measured channels to DIR: DIR must be\n"
     "                       missing, empty or an earlier export, whose other channels stay\n"
     "  --replace            empty the earlier export in DIR first\n"
     "  --plain DIR          also write NAME_<rate>.wav plain filters into DIR\n"
     "  --responses DIR      also write each measured power response as NAME.csv into DIR\n"
     "                       (columns as 'analyze --response')\n"
     "  --plot FILE.png      also draw the measured channels' responses as a picture (as\n"
     "                       'plot' does; no display needed)\n"
     "  --json               print one JSON object per channel, one per line: channel and the\n"
     "                       keys of 'analyze --json', and \"dropouts\": the interruptions of\n"
     "                       the recording (status \"interrupted\" when there were any)\n"
     "\n"
     "Results are written only for channels measured without error, each output whole\n"
     "or not at all. A recording interrupted by a busy machine is not analysed: measure\n"
     "that channel again after closing other programs.\n"
     "\n"
     "Example: roomfit-cli measure --output-device Speakers --input-device 'USB Mic' \\\n"
     "             --mic-channel 1 --channels 1,2 --out filters --plain plain\n"
     "\n"
     "Ctrl-C, SIGTERM or SIGHUP cancel the running measurement. Exit status: 0 every channel\n"
     "measured, 1 system failure, 2 bad arguments, 3 a measurement failed, 4 a recording\n"
     "was interrupted, 130 Ctrl-C (143 SIGTERM, 129 SIGHUP).\n"
     "Environment: ROOMFIT_AUDIO (pulse or virtual), ROOMFIT_VIRTUAL_SPEED, ROOMFIT_RESOURCES\n"
     "(the reference signals ts.wav, tsi48.wav, 050_40Hz.wav), ROOMFIT_FIR_KEY,\n"
     "ROOMFIT_LOG_STDERR.\n",
     Run});

} // namespace
} // namespace roomfit::cli
