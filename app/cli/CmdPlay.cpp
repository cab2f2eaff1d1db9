#include "app/cli/CliArgs.h"
#include "app/cli/CliAudio.h"
#include "app/cli/CliCommand.h"
#include "app/cli/PlaybackFilters.h"
#include "app/cli/ProgressLine.h"
#include "audio/AudioFileDecoder.h"
#include "audio/Player.h"
#include "measurement/FilterManager.h"

#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <optional>

namespace roomfit::cli {
namespace {

std::atomic<bool> gInterrupted{false};

void OnInterrupt(int) {
    gInterrupted.store(true);
}

// Ends the event loop with the playback.
class PlayObserver : public PlayerObserver {
public:
    void playingUserFileStarted() override { started = true; }
    void playingUserFileEnded() override { QCoreApplication::quit(); }

    bool started = false;
};

// Minutes, a colon and two-digit seconds, as the player tab shows them.
std::string TimeText(double seconds) {
    const auto whole = long(std::max(seconds, 0.0));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

// "L,R" of 1-based output channels or "-" into the player's 0-based routing.
std::array<int32_t, 2> ParseChannels(const std::string& text, size_t outputs) {
    const auto comma = text.find(',');
    if (comma == std::string::npos)
        throw CliError("--channels: expects L,R (output numbers from 1, or - for none), got '" + text + "'");
    std::array<int32_t, 2> matrix{};
    const std::string parts[] = {text.substr(0, comma), text.substr(comma + 1)};
    for (int side = 0; side < 2; ++side) {
        if (parts[side] == "-") {
            matrix[side] = -1;
            continue;
        }
        const long channel = ParseInteger(parts[side], "--channels");
        if (channel < 1 || size_t(channel) > outputs)
            throw CliError("--channels: the device has outputs 1 to " + std::to_string(outputs) + ", not " +
                           parts[side]);
        matrix[side] = int32_t(channel - 1);
    }
    return matrix;
}

int Run(const std::vector<std::string>& rawArgs) {
    // "--fir" takes two files, which the option parser does not know.
    std::vector<std::string> arguments;
    std::optional<std::pair<std::string, std::string>> filterPaths;
    for (size_t i = 0; i < rawArgs.size(); ++i) {
        if (rawArgs[i] != "--fir") {
            arguments.push_back(rawArgs[i]);
            continue;
        }
        if (i + 2 >= rawArgs.size())
            throw CliError("--fir needs two filter files: LEFT RIGHT");
        filterPaths = {rawArgs[i + 1], rawArgs[i + 2]};
        i += 2;
    }
    const CliArgs args(arguments, {{"--device", true}, {"--channels", true}, {"--volume", true}});
    if (args.positionals().size() != 1)
        throw CliError("expects one audio file (see --help)");
    const std::string path = args.positionals().front();
    const double volume = args.number("--volume", 1.0);
    if (!(volume >= 0.0 && volume <= 1.0))
        throw CliError("--volume must be from 0 to 1");

    AudioFileDecoder probe;
    if (!probe.open(path))
        throw CliError("cannot play " + path + ": " + probe.error());
    const double duration = probe.durationSeconds();
    probe.close();

    std::vector<double> left, right;
    if (filterPaths) {
        left = LoadPlaybackFilter(filterPaths->first);
        right = LoadPlaybackFilter(filterPaths->second);
        MatchFilterLengths(left, right);
    } else {
        FilterManager filterManager;
        filterManager.loadFlatFilters();
        left.assign(filterManager.get48FlatFilter(),
                    filterManager.get48FlatFilter() + FilterManager::kFlatFilterLength);
        right = left;
    }

    CliEventLoop loop;
    const std::unique_ptr<AudioSystem> system = OpenAudioSystem();
    CliDeviceObserver deviceObserver;
    MacDeviceHandler handler(&deviceObserver, *system);
    handler.updateDevicesAfterStartUp();
    MacDevice* device = args.value("--device")
                            ? FindDevice(handler.outputDevices(), *args.value("--device"), "output")
                            : handler.defaultOutputDevice();
    if (!device)
        throw CliError("there is no output device", kExitFailure);
    deviceObserver.rOutputDevice = device;
    const std::array<int32_t, 2> matrix =
        ParseChannels(args.valueOr("--channels", "1,2"), device->channels().size());

    PlayObserver observer;
    Player player(&observer, nullptr);
    player.setPlayerType(Player::kUserFilePlayer);
    player.setDevice(device);
    player.setFilePath(path);
    player.setMatrix(matrix.data());
    player.setMasterVolume(float(volume));
    const double* taps[] = {left.data(), right.data()};
    const uint32_t lengths[] = {uint32_t(left.size()), uint32_t(right.size())};
    const uint32_t rates[] = {48000, 48000};
    player.setFilters(taps, lengths, rates, 2);

    std::fprintf(stderr, "Playing %s on %s (%s filters). Ctrl-C stops.\n", path.c_str(),
                 device->name().c_str(), filterPaths ? "the given" : "flat");
    gInterrupted.store(false);
    const auto previousHandler = std::signal(SIGINT, OnInterrupt);
    ProgressLine progress;
    bool shown = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (gInterrupted.load() && player.isPlaying())
            player.stop();
        if (!player.isPlaying())
            return;
        // The decoder's position, as the player tab shows it.
        const double packetsPerSecond = player.fileInfo()->mPacketsPerSecond;
        const double position =
            packetsPerSecond > 0.0 ? double(player.currentPacket()) / packetsPerSecond : 0.0;
        progress.showf(duration > 0.0 ? position / duration : -1.0, "  %s / %s",
                       TimeText(std::min(position, duration)).c_str(), TimeText(duration).c_str());
        shown = true;
    });
    poll.start(100);
    player.play();
    loop.application().exec();
    poll.stop();
    std::signal(SIGINT, previousHandler);
    if (gInterrupted.load()) {
        progress.end();
        return kExitInterrupted;
    }
    // A file cut short is no file played to its end.
    if ((player.outputLost() || !observer.started) && ServerWentAway(*system)) {
        progress.end();
        throw CliError(LostServerMessage(*system), kExitFailure);
    }
    if (player.outputLost()) {
        progress.end();
        throw CliError("the output device '" + device->name() + "' went away", kExitFailure);
    }
    if (shown)
        progress.showf(1.0, "  %s / %s", TimeText(duration).c_str(), TimeText(duration).c_str());
    progress.end();
    if (!observer.started)
        throw CliError("could not play on '" + device->name() + "' (see the system log)", kExitFailure);
    return kExitOk;
}

const bool registered = RegisterCommand(
    {"play", "play an audio file through correction filters",
     "Usage: roomfit-cli play FILE [--device ID|UID|NAME] [--channels L,R] [--fir LEFT RIGHT]\n"
     "                        [--volume V]\n\n"
     "Plays an audio file (any format FFmpeg reads: WAV, AIFF, FLAC, MP3, M4A, ...) once, as the\n"
     "player tab does: decoded to 48000 Hz stereo, a mono file on both channels, each channel\n"
     "filtered, then routed to two outputs of the device. Shows the position and the duration\n"
     "on stderr until the end of the file; Ctrl-C stops early (exit status 130).\n\n"
     "  --device    the output device (default: the first one; see roomfit-cli devices)\n"
     "  --channels  the outputs (numbered from 1) of the file's left and right channel,\n"
     "              - for none (default 1,2)\n"
     "  --fir       the filters of the left and the right channel, for 48000 Hz: \".fir\" files,\n"
     "              24-bit mono WAV files, or 32-bit float mono WAV files with unity 1.0 as\n"
     "              \"roomfit-cli analyze --fir48\" writes them (default: the flat filter)\n"
     "  --volume    master volume, a linear factor from 0 to 1 (default 1)\n",
     Run});

} // namespace
} // namespace roomfit::cli
