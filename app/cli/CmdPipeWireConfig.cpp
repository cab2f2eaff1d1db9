/*
 * Implements the pipewire-config command, which turns two filter prefixes into a PipeWire
 * configuration. For each channel, LoadChannel reads one file per rate in FIR_SAVE_FREQUENCIES and
 * checks that each is a mono 32-bit float WAV at the rate its name gives, with 1 to 65536 taps.
 * Both calls share one running peak gain. Run turns that peak into a single linear gain for both
 * channels and passes the channels and the gain to MakePipeWireConfig. The text then goes to
 * stdout or, through WriteText, to a staged file that is committed only after the write succeeds.
 */
#include "app/cli/CliArgs.h"
#include "app/cli/CliCommand.h"
#include "app/cli/CliFiles.h"
#include "app/cli/CliOutputs.h"
#include "app/cli/PipeWireConfig.h"
#include "app/cli/PlaybackFilters.h"
#include "filters/FilterPaths.h"
#include "filters/PlainFilterExport.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

namespace roomfit::cli {
namespace {

namespace fs = std::filesystem;

// The longest filter accepted, in taps. The read below passes one more than this as its limit, and
// the frame check then enforces this bound itself.
constexpr size_t kLongestFilter = 65536;
// The filter files of one channel, checked, and the largest gain among them.
ConvolverChannel LoadChannel(const std::string& option, const std::string& prefix, const char* position,
                             double& peakGainDb) {
    // An empty prefix is a usage error, and the message carries the option's name.
    if (prefix.empty())
        throw CliError(option + ": the name prefix is empty");
    // The prefix is made absolute and normalised, so the paths written into the configuration do
    // not depend on the folder the command was run from.
    const std::string absolute = fs::absolute(prefix).lexically_normal().string();
    ConvolverChannel channel{position, {}};
    // There is one file per rate. Any missing or mismatched file throws, so a channel is returned
    // only when every rate's file passed.
    for (const int32_t rate : FIR_SAVE_FREQUENCIES) {
        const std::string file = PlainFilterPath(absolute, rate);
        const WavChannel wav = ReadWavOrThrow(file, 0, kLongestFilter + 1);
        if (wav.channels != 1)
            throw CliError(file + " has " + std::to_string(wav.channels) + " channels; a filter is mono");
        if (!wav.isFloat)
            throw CliError(file + " holds " + std::to_string(wav.bitsPerSample) +
                           "-bit integer samples; a filter is 32-bit float (roomfit-cli analyze --plain)");
        // The header rate must equal the rate in the name; for example, PREFIX_48000.wav must say
        // 48000 Hz.
        if (wav.sampleRate != uint32_t(rate))
            throw CliError(file + " is sampled at " + std::to_string(wav.sampleRate) + " Hz, not " +
                           std::to_string(rate) + " Hz as its name says");
        if (wav.frames == 0 || wav.frames > kLongestFilter)
            throw CliError(file + " holds " + std::to_string(wav.frames) + " taps; 1 to 65536 expected");
        // The taps are widened to double for LargestGainDb. The 1.0 passed there is the unity
        // level that these float files use.
        const std::vector<double> taps(wav.samples.begin(), wav.samples.end());
        // peakGainDb is shared by both LoadChannel calls, so it ends as the largest gain over
        // every file of both channels.
        peakGainDb = std::max(peakGainDb, LargestGainDb(taps, 1.0));
        channel.files.push_back(file);
    }
    return channel;
}

// Writes only to staged.path() and calls CommitStaged after the stream reports success, so a
// failed write throws before the commit.
void WriteText(const std::string& path, const std::string& text) {
    std::error_code error;
    const fs::path folder = fs::path(path).parent_path();
    // Missing parent folders are created. An empty parent means the current folder and needs
    // nothing.
    if (!folder.empty() && !fs::exists(folder, error) && !fs::create_directories(folder, error))
        throw CliError("--out: cannot create the folder " + folder.string() + ": " + error.message());
    // The check repeats here because Run checks early only when the folder already existed.
    CheckOutputFile(path, OutputKind::Text, "--out");
    StagedFile staged(path);
    std::ofstream out(staged.path(), std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // Tested after close, so an error while flushing is caught too; errno supplies the reason
    // text.
    if (!out)
        throw CliError(WithReason("cannot write " + path, errno), kExitFailure);
    CommitStaged({&staged});
}

int Run(const std::vector<std::string>& rawArgs) {
    const CliArgs args(rawArgs, {{"--left", true}, {"--right", true}, {"--out", true}});
    if (!args.positionals().empty())
        throw CliError("unexpected argument '" + args.positionals().front() + "' (see --help)");
    const auto left = args.value("--left");
    const auto right = args.value("--right");
    if (!left || !right)
        throw CliError("needs --left and --right (see --help)");

    // The early check runs only when the parent folder exists or is the current one. A bad target
    // is then reported before any filter is read, and otherwise WriteText checks after creating
    // the folders.
    if (const auto out = args.value("--out");
        out && (fs::path(*out).parent_path().empty() || fs::is_directory(fs::path(*out).parent_path())))
        CheckOutputFile(*out, OutputKind::Text, "--out");
    // Starting at minus infinity makes the first file's gain the first maximum.
    double peakGainDb = -std::numeric_limits<double>::infinity();
    const std::vector<ConvolverChannel> channels = {LoadChannel("--left", *left, "FL", peakGainDb),
                                                    LoadChannel("--right", *right, "FR", peakGainDb)};
    // Both channels are lowered alike, so the balance stays.
    const double gain = peakGainDb > 0.0 ? std::pow(10.0, -peakGainDb / 20.0) : 1.0;
    // The printed reduction is the peak clamped at zero. A peak of +6.02 dB gives gain
    // 10^(-6.02/20) ≈ 0.5 and prints 6.02, while a peak of -3 dB leaves the gain at 1 and prints
    // 0.00.
    std::fprintf(stderr,
                 "largest boost of the filters: %.2f dB; the level is lowered by %.2f dB so that "
                 "full-scale audio does not clip\n",
                 peakGainDb, std::max(peakGainDb, 0.0));
    const std::string config = MakePipeWireConfig(channels, gain);
    if (const auto out = args.value("--out"))
        WriteText(*out, config);
    else
        std::fputs(config.c_str(), stdout);
    return kExitOk;
}

// The command is registered during static initialisation, through this variable's initialiser.
const bool registered = RegisterCommand(
    {"pipewire-config", "write a PipeWire configuration that plays through the correction filters",
     "Usage: roomfit-cli pipewire-config --left PREFIX --right PREFIX [--out FILE]\n"
     "\n"
     "Writes a PipeWire drop-in configuration that adds the stereo output device\n"
     "\"Roomfit room correction\": a filter-chain sink whose left and right channels\n"
     "run through PipeWire's builtin convolver with the filters that\n"
     "\"roomfit-cli analyze --plain DIR\" wrote. PipeWire takes, of each channel's four\n"
     "files, the one whose rate is nearest its graph rate. The filters are lowered\n"
     "together by their largest boost, so that full-scale audio does not clip.\n"
     "\n"
     "  --left PREFIX    the left filters: PREFIX_44100.wav, PREFIX_48000.wav,\n"
     "                   PREFIX_88200.wav and PREFIX_96000.wav (e.g. DIR/Left)\n"
     "  --right PREFIX   the right filters, the same way\n"
     "  --out FILE       write the configuration there (missing folders are created)\n"
     "                   instead of to stdout\n"
     "\n"
     "The configuration names the files by absolute paths of at most 255 bytes.\n"
     "To use it:\n"
     "  roomfit-cli pipewire-config --left DIR/Left --right DIR/Right \\\n"
     "      --out ~/.config/pipewire/pipewire.conf.d/roomfit-correction.conf\n"
     "  systemctl --user restart pipewire\n"
     "and choose \"Roomfit room correction\" as the output device.\n"
     "The figure it lowers the level by is printed on stderr; 'analyze' prints it for\n"
     "each loudspeaker.\n"
     "Exit status: 0 written, 1 a system failure, 2 bad arguments, filters or an --out\n"
     "FILE that is not a configuration (an existing file of another kind is left alone).\n",
     Run});

} // namespace
} // namespace roomfit::cli
