#include "app/cli/CliArgs.h"
#include "app/cli/CliAudio.h"
#include "app/cli/CliCommand.h"
#include "app/cli/CliFiles.h"
#include "app/cli/FilterPackOutput.h"
#include "app/cli/GraphPictureOutput.h"
#include "app/cli/MeasureSession.h"
#include "audio/MacChannel.h"
#include "audio/MacDevice.h"
#include "control/MacMeasurement.h"
#include "engine/Engine.h"
#include "engine/ExportFolder.h"
#include "language/Languages.h"
#include "language/StringTable.h"

#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <unistd.h>
#include <utility>

namespace roomfit::cli {
namespace {

constexpr size_t kMaxChannels = 8;

std::atomic<bool> gInterrupted{false};

void OnInterrupt(int) {
    gInterrupted.store(true);
}

std::vector<long> ParseChannelList(const std::string& text) {
    std::vector<long> numbers;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ','))
        numbers.push_back(ParseInteger(item, "--channels"));
    if (numbers.empty())
        throw CliError("--channels: no channel given");
    return numbers;
}

// The folder exists and may be written, or can be created: a probe folder
// is made and removed in its nearest existing ancestor (permission bits
// alone say nothing for root or on read-only mounts).
void CheckWritableFolder(const std::string& folder, const char* option) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path existing = fs::absolute(folder, error);
    while (!existing.empty() && existing != existing.root_path() && !fs::exists(existing, error))
        existing = existing.parent_path();
    std::string probe = (existing / ".roomfit-probe-XXXXXX").string();
    if (!fs::is_directory(existing, error) || !mkdtemp(probe.data()))
        throw CliError(std::string(option) + ": cannot write to '" + folder + "'");
    fs::remove(probe, error);
}

int Run(const std::vector<std::string>& arguments) {
    const CliArgs args(arguments, {{"--output", true},
                                   {"--input", true},
                                   {"--mic-channel", true},
                                   {"--channels", true},
                                   {"--name-prefix", true},
                                   {"--test-seconds", true},
                                   {"--volume", true},
                                   {"--out", true},
                                   {"--plain", true},
                                   {"--responses", true},
                                   {"--plot", true},
                                   {"--json", false}});
    if (!args.positionals().empty())
        throw CliError("unexpected argument '" + args.positionals().front() + "' (see --help)");
    const auto outputName = args.value("--output");
    const auto inputName = args.value("--input");
    const auto micName = args.value("--mic-channel");
    if (!outputName || !inputName || !micName)
        throw CliError("needs --output, --input and --mic-channel (see --help)");
    const double testSeconds = args.number("--test-seconds", 3.0);
    if (!(testSeconds >= 0.0 && testSeconds <= 600.0))
        throw CliError("--test-seconds must be from 0 to 600");
    const double volume = args.number("--volume", 1.0);
    if (!(volume >= 0.0 && volume <= 1.0))
        throw CliError("--volume must be from 0 to 1");
    const auto packFolder = args.value("--out");
    const auto plainFolder = args.value("--plain");
    if (packFolder) {
        CheckWritableFolder(*packFolder, "--out");
        if (!IsReplaceableExportFolder(*packFolder))
            throw CliError("--out: '" + *packFolder +
                           "' holds files other than an earlier export; choose an empty folder");
    }
    const auto responseFolder = args.value("--responses");
    for (const auto& [folder, option] :
         {std::pair{plainFolder, "--plain"}, std::pair{responseFolder, "--responses"}}) {
        if (folder) {
            CheckOutputFolder(*folder, option);
            CheckWritableFolder(*folder, option);
        }
    }

    const auto pictureFile = args.value("--plot");
    if (pictureFile)
        CheckOutputPath(*pictureFile);

    CliEventLoop loop(pictureFile.has_value());
    const std::unique_ptr<AudioSystem> system = OpenAudioSystem();
    const double speed = system->speed(); // the virtual devices may run faster
    MeasureSession::Settings settings;
    settings.testSeconds = testSeconds;
    settings.speed = speed;
    settings.json = args.has("--json");
    settings.namePrefix = args.valueOr("--name-prefix", "");
    MeasureSession session(settings);
    const StringTable texts = StringTable::ForLanguage(DetectSystemLanguage());
    Engine engine(&session, &texts, *system);
    session.attach(&engine);
    engine.setRecordingTimerSeconds(Engine::kRecordingSeconds / speed);
    engine.setupAfterLaunch();

    MacDevice* output = FindDevice(engine.outputDevices(), *outputName, "output");
    MacDevice* input = FindDevice(engine.inputDevices(), *inputName, "input");
    MacChannel* microphone = FindChannel(*input, *micName);
    std::vector<MacChannel*> channels;
    if (const auto list = args.value("--channels")) {
        for (const long number : ParseChannelList(*list)) {
            if (number < 1 || size_t(number) > output->channels().size())
                throw CliError("--channels: '" + output->name() + "' has no channel " +
                               std::to_string(number));
            channels.push_back(output->channels()[size_t(number - 1)].get());
        }
    } else {
        for (const auto& channel : output->channels())
            channels.push_back(channel.get());
    }
    if (channels.empty())
        throw CliError("'" + output->name() + "' has no output channels");
    if (channels.size() > kMaxChannels)
        throw CliError("at most 8 channels can be measured at a time; choose them with --channels");

    engine.outputDeviceSelectionDidChange(output);
    engine.inputDeviceSelectionDidChange(input);
    if (!session.shownErrors().empty())
        throw CliError(session.shownErrors().front(), kExitFailure);
    engine.setOutputVolume(float(volume));

    std::fprintf(stderr, "Measuring %zu channel(s) of %s with %s, channel %u (%s). Ctrl-C cancels.\n",
                 channels.size(), output->name().c_str(), input->name().c_str(), microphone->channelID(),
                 microphone->name().c_str());
    gInterrupted.store(false);
    const auto previousHandler = std::signal(SIGINT, OnInterrupt);
    QTimer interruptPoll;
    QObject::connect(&interruptPoll, &QTimer::timeout, [&] {
        if (gInterrupted.exchange(false))
            session.interrupt();
    });
    interruptPoll.start(50);
    QTimer::singleShot(0, [&] { session.start(channels, microphone); });
    loop.application().exec();
    interruptPoll.stop();
    std::signal(SIGINT, previousHandler);

    if (session.outcome() == MeasureSession::Outcome::Interrupted)
        return kExitInterrupted;
    if (session.outcome() != MeasureSession::Outcome::Done && ServerWentAway(*system))
        throw CliError(LostServerMessage(*system), kExitFailure);
    if (session.outcome() != MeasureSession::Outcome::Done)
        throw CliError(session.errorMessage().empty() ? "the measurement stopped" : session.errorMessage(),
                       kExitFailure);

    if (packFolder && !session.measuredChannels().empty()) {
        const size_t errorsBefore = session.shownErrors().size();
        engine.saveFiltersAtPath(*packFolder);
        while (engine.isSavingFilters())
            loop.application().processEvents(QEventLoop::WaitForMoreEvents);
        if (session.shownErrors().size() != errorsBefore)
            throw CliError(session.shownErrors().back(), kExitFailure);
        std::fprintf(stderr, "Filter pack saved in %s\n", packFolder->c_str());
    }
    if (plainFolder) {
        for (MacChannel* channel : session.measuredChannels())
            WritePlainFilters(*plainFolder, *channel->currentMeasurement()->cMeasurement());
        std::fprintf(stderr, "Plain filters saved in %s\n", plainFolder->c_str());
    }
    if (responseFolder) {
        for (MacChannel* channel : session.measuredChannels())
            WriteResponseFile(*responseFolder, *channel->currentMeasurement()->cMeasurement());
        std::fprintf(stderr, "Measured responses saved in %s\n", responseFolder->c_str());
    }
    if (pictureFile) {
        std::vector<std::string> names;
        for (MacChannel* channel : session.measuredChannels())
            names.push_back(channel->name());
        WriteGraphPicture(*pictureFile, session.measuredChannels(), GraphPictureTitle(output->name(), names),
                          {});
        std::fprintf(stderr, "Picture of the measurement written to %s\n", pictureFile->c_str());
    }
    if (session.interruptedCount() > 0)
        throw CliError(session.interruptionMessage(), kExitDropouts);
    return session.failedCount() > 0 ? kExitMeasurement : kExitOk;
}

const bool registered = RegisterCommand(
    {"measure", "measure output channels through a microphone and save their correction filters",
     "Usage: roomfit-cli measure --output DEV --input DEV --mic-channel M [--channels 1,2,...]\n"
     "                           [--name-prefix P] [--test-seconds S] [--volume V]\n"
     "                           [--out DIR] [--plain DIR] [--responses DIR] [--plot FILE.png]\n"
     "                           [--json]\n"
     "\n"
     "Measures each listed output channel as the measurement tab does: the test sweep\n"
     "plays on the channel while the microphone level is shown for S seconds, then 30\n"
     "seconds are recorded and the correction filters are calculated. Both devices are\n"
     "set to 48000 Hz first. Devices are named by ID, UID or name (see 'devices').\n"
     "\n"
     "  --output DEV        the output device that drives the loudspeakers\n"
     "  --input DEV         the input device of the measurement microphone\n"
     "  --mic-channel M     the microphone's channel of the input device, number from 1 or name\n"
     "  --channels LIST     output channels to measure, numbers from 1 (default all, at most 8)\n"
     "  --name-prefix P     put P before each channel's name in the filter names\n"
     "  --test-seconds S    length of the input test before each recording (default 3)\n"
     "  --volume V          output volume of the test signal, 0 to 1 (default 1)\n"
     "  --out DIR           save the filter pack of the measured channels in DIR; DIR must be\n"
     "                      missing, empty or hold an earlier export, which is replaced\n"
     "  --plain DIR         also write NAME_<rate>.wav plain filters into DIR\n"
     "  --responses DIR     also write each measured power response as NAME.csv into DIR\n"
     "                      (columns as 'analyze --response')\n"
     "  --plot FILE.png     also draw the measured channels' responses as a picture (as\n"
     "                      'plot' does; no display needed)\n"
     "  --json              print one JSON object per channel, one per line: channel and the\n"
     "                      keys of 'analyze --json', and \"dropouts\": the interruptions of\n"
     "                      the recording (status \"interrupted\" when there were any)\n"
     "\n"
     "A recording interrupted by a busy machine is not analysed: measure that channel again\n"
     "after closing other programs.\n"
     "\n"
     "Ctrl-C cancels the running measurement. Exit status: 0 every channel measured,\n"
     "1 system failure, 2 bad arguments, 3 a measurement failed, 4 a recording was\n"
     "interrupted, 130 interrupted by Ctrl-C.",
     Run});

} // namespace
} // namespace roomfit::cli
