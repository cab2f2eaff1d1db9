/*
 * Implements the play command. Run first strips the two-file --fir option from the arguments and
 * parses the rest. It then probes the file's duration, builds both channels' filters and resolves
 * the output device and the channel routing before configuring a Player. Playback runs in a
 * CliSession loop that polls progress, while PlayObserver records whether playback started and
 * whether decoding failed, and quits the loop at the end of the file. After the loop, a signal, a
 * lost server, a lost device, a decoding failure and a stream that never started are mapped, in
 * that order, to exit statuses.
 */
#include "app/cli/CliArgs.h"
#include "app/cli/CliAudio.h"
#include "app/cli/CliCommand.h"
#include "app/cli/CliSession.h"
#include "app/cli/PlaybackFilters.h"
#include "app/cli/ProgressLine.h"
#include "audio/AudioFileDecoder.h"
#include "audio/Player.h"
#include "control/FilterManager.h"
#include "core/SampleScales.h"
#include "measurement/CMeasurement.h"

#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

namespace roomfit::cli {
namespace {

// Filters boosting any frequency by more than this many dB are refused unless --force is given.
constexpr double kLargestSafeGainDb = 24.0;

// Ends the event loop with the playback.
class PlayObserver : public PlayerObserver {
public:
    void playingUserFileStarted() override { started = true; }
    // Quitting the loop is how a file played to its end hands control back to Run after
    // session.run.
    void playingUserFileEnded() override { QCoreApplication::quit(); }
    // The |= keeps the flag set once any failure was a file failure; other failure kinds leave it
    // unchanged.
    void playingUserFileFailed(PlaybackFailure failure) override { decodingFailed |= IsFileFailure(failure); }

    bool started = false;
    bool decodingFailed = false; // the player could not read or decode the file

private:
    static bool IsFileFailure(PlaybackFailure failure) {
        return failure == PlaybackFailure::FileUnreadable || failure == PlaybackFailure::NotDecodable;
    }
};

// "L,R" of 1-based output channels or "-" into the player's 0-based routing.
std::array<int32_t, 2> ParseChannels(const std::string& text, size_t outputs) {
    const auto comma = text.find(',');
    if (comma == std::string::npos)
        throw CliError("--channels: expects L,R (output numbers from 1, or - for none), got '" + text + "'");
    std::array<int32_t, 2> matrix{};
    // Only the first comma splits, so "1,2,3" hands "2,3" to ParseInteger as the right part.
    const std::string parts[] = {text.substr(0, comma), text.substr(comma + 1)};
    for (int side = 0; side < 2; ++side) {
        if (parts[side] == "-") {
            // -1 sends this side to no output.
            matrix[side] = -1;
            continue;
        }
        const long channel = ParseInteger(parts[side], "--channels");
        // With a two-output device, "2,3" fails on 3, while "1,2" gives the routing {0, 1}.
        if (channel < 1 || size_t(channel) > outputs)
            throw CliError("--channels: the device has outputs 1 to " + std::to_string(outputs) + ", not " +
                           parts[side]);
        matrix[side] = int32_t(channel - 1);
    }
    return matrix;
}

// "--fir" takes two files, which the option parser does not know.
std::vector<std::string> TakeFilterPaths(const std::vector<std::string>& rawArgs,
                                         std::optional<std::pair<std::string, std::string>>& filterPaths) {
    std::vector<std::string> arguments;
    for (size_t i = 0; i < rawArgs.size(); ++i) {
        if (rawArgs[i] != "--fir") {
            arguments.push_back(rawArgs[i]);
            continue;
        }
        // Both following arguments must exist, so --fir as one of the last two arguments is
        // refused. A later --fir replaces an earlier pair.
        if (i + 2 >= rawArgs.size())
            throw CliError("--fir needs two filter files: LEFT RIGHT");
        filterPaths = {rawArgs[i + 1], rawArgs[i + 2]};
        i += 2;
    }
    return arguments;
}

// The filters of both channels (flat without --fir), refused when one boosts
// beyond what loudspeakers and ears should meet unless forced.
std::array<std::vector<double>, 2>
PlaybackFilters(const std::optional<std::pair<std::string, std::string>>& paths, bool force) {
    // Without --fir, FilterManager's flat filter is copied for both sides, and no gain check
    // applies to it.
    if (!paths) {
        FilterManager filterManager;
        filterManager.loadFlatFilters();
        std::vector<double> flat(filterManager.get48FlatFilter(),
                                 filterManager.get48FlatFilter() + FilterManager::kFlatFilterLength);
        return {flat, flat};
    }
    std::array<std::vector<double>, 2> filters = {LoadPlaybackFilter(paths->first),
                                                  LoadPlaybackFilter(paths->second)};
    for (int side = 0; side < 2; ++side) {
        // The gain is measured against kFilterScaleUnity, and a failing side is named by its own
        // path in the message.
        const double gainDb = LargestGainDb(filters[side], kFilterScaleUnity);
        if (gainDb > kLargestSafeGainDb && !force) {
            char text[64];
            std::snprintf(text, sizeof text, "%+.1f dB", gainDb);
            throw CliError(std::string(side == 0 ? paths->first : paths->second) +
                           ": the filter boosts by up to " + text +
                           ", more than +24 dB; that can damage loudspeakers and ears (--force plays it)");
        }
    }
    // Lengths are matched only after both filters passed the gain check.
    MatchFilterLengths(filters[0], filters[1]);
    return filters;
}

void SetUpPlayer(Player& player, MacDevice& device, const std::string& path,
                 const std::array<int32_t, 2>& matrix, float volume,
                 const std::array<std::vector<double>, 2>& filters) {
    player.setPlayerType(Player::kUserFilePlayer);
    player.setDevice(&device);
    player.setFilePath(path);
    player.setMatrix(matrix.data());
    player.setMasterVolume(volume);
    // These are raw arrays of pointers, lengths and rates for two filters, both declared as 48000
    // Hz, the rate the filters are meant for.
    const double* taps[] = {filters[0].data(), filters[1].data()};
    const uint32_t lengths[] = {uint32_t(filters[0].size()), uint32_t(filters[1].size())};
    const uint32_t rates[] = {48000, 48000};
    player.setFilters(taps, lengths, rates, 2);
}

// The file's duration, refused when it cannot be decoded or holds no audio.
double PlayableDuration(const std::string& path) {
    // Opening the file here makes an unreadable or empty file a usage error before any device or
    // player is set up.
    AudioFileDecoder probe;
    if (!probe.open(path))
        throw CliError("cannot play " + path + ": " + probe.error());
    const double duration = probe.durationSeconds();
    // Written as !(duration > 0.0), so a NaN duration is refused as well.
    if (!(duration > 0.0))
        throw CliError("cannot play " + path + ": it holds no audio");
    return duration;
}

int Run(const std::vector<std::string>& rawArgs) {
    std::optional<std::pair<std::string, std::string>> filterPaths;
    const CliArgs args(TakeFilterPaths(rawArgs, filterPaths), {{"--output-device", true},
                                                               {"--channels", true},
                                                               {"--volume", true},
                                                               {"--force", false},
                                                               {"--device", true, "--output-device"}});
    if (args.positionals().size() != 1)
        throw CliError("expects one audio file (see --help)");
    const std::string path = args.positionals().front();
    const double volume = args.has("--volume") ? ParseVolume(*args.value("--volume"), "--volume") : 1.0;
    const double duration = PlayableDuration(path);
    // "-,-" is refused before the filters and the device are prepared. Other routing errors need
    // the device's output count and are found later by ParseChannels.
    if (const std::string routing = args.valueOr("--channels", "1,2"); routing == "-,-")
        throw CliError("--channels: '-,-' routes neither channel to an output: nothing would play");
    const std::array<std::vector<double>, 2> filters = PlaybackFilters(filterPaths, args.has("--force"));

    CliSession session;
    CliDevices devices;
    MacDevice* device = devices.output(args.value("--output-device"));
    const std::array<int32_t, 2> matrix =
        ParseChannels(args.valueOr("--channels", "1,2"), device->channels().size());

    PlayObserver observer;
    Player player(&observer, nullptr);
    SetUpPlayer(player, *device, path, matrix, float(volume), filters);

    std::fprintf(stderr, "Playing %s on %s (%s filters). Ctrl-C stops.\n", path.c_str(),
                 device->name().c_str(), filterPaths ? "the given" : "flat");
    ProgressLine progress;
    // The bar fraction is position / duration, and the shown time is clamped to the duration.
    const auto show = [&](double position) {
        progress.showf(position / duration, "  %s / %s", MinutesSeconds(std::min(position, duration)).c_str(),
                       MinutesSeconds(duration).c_str());
    };
    const auto poll = [&] {
        // The decoder's position, as the player tab shows it.
        const double packetsPerSecond = player.fileInfo()->mPacketsPerSecond;
        if (player.isPlaying())
            show(packetsPerSecond > 0.0 ? double(player.currentPacket()) / packetsPerSecond : 0.0);
    };
    player.play();
    // The second callback stops the player while it plays and otherwise quits the loop.
    session.run(100, poll, [&] { player.isPlaying() ? player.stop() : QCoreApplication::quit(); });
    // A signal takes precedence over every other outcome.
    if (session.signal() != 0)
        return session.interruptedStatus();
    // A file cut short is no file played to its end.
    if ((player.outputLost() || !observer.started) && ServerWentAway(devices.system()))
        throw CliError(LostServerMessage(devices.system()), kExitFailure);
    // This is reached only while the server is still there, so the loss belongs to the device
    // itself.
    if (player.outputLost())
        throw CliError("the output device '" + device->name() + "' went away", kExitFailure);
    if (observer.decodingFailed)
        throw CliError("cannot play " + path + ": no audio could be decoded from it", kExitFailure);
    // The stream never started, yet no decoding failure was recorded and the server is present, so
    // the stream was refused.
    if (!observer.started)
        throw CliError("could not play " + path + " on '" + device->name() +
                           "': the sound server refused the stream",
                       kExitFailure);
    // The final position line shows the full duration, since the last poll may have come before
    // the end.
    show(duration);
    return kExitOk;
}

const bool registered = RegisterCommand(
    {"play", "play an audio file through correction filters",
     "Usage: roomfit-cli play FILE [--output-device DEV] [--channels L,R] [--fir LEFT RIGHT]\n"
     "                        [--volume V] [--force]\n\n"
     "Plays an audio file (any format FFmpeg reads: WAV, AIFF, FLAC, MP3, M4A, ...) once, as the\n"
     "player tab does: decoded to 48000 Hz stereo, a mono file on both channels, each channel\n"
     "filtered, then routed to two outputs of the device. Shows the position and the duration\n"
     "on stderr until the end of the file.\n\n"
     "  --output-device DEV  the output device: ID, UID or name (default: the first one;\n"
     "                       see roomfit-cli devices)\n"
     "  --channels L,R       the outputs (numbered from 1) of the file's left and right channel,\n"
     "                       - for none, not both (default 1,2)\n"
     "  --fir LEFT RIGHT     the filters of the left and the right channel, for 48000 Hz: \".fir\"\n"
     "                       files, 24-bit mono WAV files, or 32-bit float mono WAV files with\n"
     "                       unity 1.0 as \"roomfit-cli analyze --fir48\" writes them (default:\n"
     "                       the flat filter). A filter boosting any frequency by more than\n"
     "                       +24 dB is refused: it can damage loudspeakers and ears\n"
     "  --force              play such a filter all the same\n"
     "  --volume V           master volume, linear from 0 to 1 or in dB (-6dB) (default 1)\n\n"
     "Example: roomfit-cli play song.flac --output-device Speakers --fir Left.fir Right.fir\n\n"
     "Exit status: 0 played to the end, 1 system failure (no sound server, the stream was\n"
     "refused), 2 bad arguments or files, 130 Ctrl-C, 143 SIGTERM, 129 SIGHUP.\n"
     "Environment: ROOMFIT_AUDIO (pulse or virtual), ROOMFIT_VIRTUAL_SPEED, ROOMFIT_FIR_KEY,\n"
     "ROOMFIT_RESOURCES (the folder of the flat filter and the reference signals),\n"
     "ROOMFIT_LOG_STDERR.\n",
     Run});

} // namespace
} // namespace roomfit::cli
