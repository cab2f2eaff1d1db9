/*
 * Implements the analyze command. It first checks the recording's channel and name, the smoothing
 * and every output, then reads the audio and runs the measurement calculation with the shipped
 * reference signals. Only a calculation that returns 0 writes the requested CSV, WAV and folder
 * outputs, and they are gathered in one StagedOutputs so that all of them appear or none do. The
 * JSON line or text summary is printed in either case, and the exit status comes from the
 * calculation's error code.
 */
#include "app/cli/AnalysisOutputs.h"
#include "app/cli/CliArgs.h"
#include "app/cli/CliCommand.h"
#include "app/cli/CliFiles.h"
#include "app/cli/CliOutputs.h"
#include "app/cli/FilterPackOutput.h"
#include "app/cli/MeasurementReport.h"
#include "app/cli/MeasurementRun.h"
#include "measurement/CMeasurement.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

namespace roomfit::cli {
namespace {

// Each entry pairs an option with whether it takes a value; --json and --replace are bare flags.
const std::vector<OptionSpec> kOptions = {{"--channel", true},
                                          {"--name", true},
                                          {"--json", false},
                                          {"--response", true},
                                          {"--response-smoothed", true},
                                          {"--points-per-octave", true},
                                          {"--smoothing", true},
                                          {"--fir48", true},
                                          {"--fir44", true},
                                          {"--out", true},
                                          {"--replace", false},
                                          {"--plain", true},
                                          {"--responses", true, "--response"}};

// "1/6", "0.5" or "0" (no smoothing: the nearest bin) octaves.
double ParseOctaves(const std::string& text) {
    // A slash splits the text into a numerator and a denominator: "1/6" gives about 0.1667
    // octaves, and "1/0" gives infinity, which the range check below refuses.
    const size_t slash = text.find('/');
    const double octaves = slash == std::string::npos
                               ? ParseNumber(text, "--smoothing")
                               : ParseNumber(text.substr(0, slash), "--smoothing") /
                                     ParseNumber(text.substr(slash + 1), "--smoothing");
    // The negated test also refuses NaN, as from "0/0". 0 is allowed and means no smoothing.
    if (!(octaves >= 0.0 && octaves <= 2.0))
        throw CliError("--smoothing: a fraction of an octave from 0 to 2, such as 1/6, got '" + text + "'");
    return octaves;
}

// The file outputs, each checked before the analysis and written whole or not at all.
void CheckOutputs(const CliArgs& args) {
    // Each file option comes with the kind that an existing file at its path must already be.
    const std::pair<const char*, OutputKind> files[] = {{"--response", OutputKind::Csv},
                                                        {"--response-smoothed", OutputKind::Csv},
                                                        {"--fir48", OutputKind::Wav},
                                                        {"--fir44", OutputKind::Wav}};
    for (const auto& [option, kind] : files)
        if (const auto output = args.value(option))
            CheckOutputFile(*output, kind, option);
    if (const auto folder = args.value("--out"))
        CheckFilterPackOutput(*folder, "--out");
    // --replace on its own is refused rather than ignored, because it only concerns the export
    // pack under --out.
    if (args.has("--replace") && !args.has("--out"))
        throw CliError("--replace goes with --out DIR");
    if (const auto folder = args.value("--plain"))
        CheckOutputFolder(*folder, "--plain");
}

// Every writer gets the staged temporary path, never the final one. If any writer throws, the
// StagedOutputs goes out of scope uncommitted and its staged results are removed, so no user path
// ever holds half a result.
void WriteOutputs(const CliArgs& args, CMeasurement& measurement) {
    StagedOutputs outputs;
    if (const auto path = args.value("--response"))
        WriteResponseCsv(outputs.file(*path), measurement);
    // --points-per-octave and --smoothing were already range-checked in Run, so reading them again
    // here cannot fail on values Run accepted.
    if (const auto path = args.value("--response-smoothed"))
        WriteSmoothedResponseCsv(outputs.file(*path), measurement,
                                 int(args.integer("--points-per-octave", 48)),
                                 ParseOctaves(args.valueOr("--smoothing", "1/6")));
    if (const auto path = args.value("--fir48"))
        WriteFilterWav(outputs.file(*path), 48000, measurement.mMPF48);
    if (const auto path = args.value("--fir44"))
        WriteFilterWav(outputs.file(*path), 44100, measurement.mMPF44);
    // The pack folder is of the ExportPack kind, so its destination may hold nothing but an
    // earlier export; with --replace that export is emptied at commit.
    if (const auto folder = args.value("--out"))
        WriteFilterPack(outputs.folder(*folder, StagedFolder::Kind::ExportPack, args.has("--replace")),
                        {&measurement});
    if (const auto folder = args.value("--plain"))
        WritePlainFilters(outputs.folder(*folder, StagedFolder::Kind::AnyFiles), measurement);
    // Nothing shows under the final names until this call moves every staged file and folder into
    // place together.
    outputs.commit();
}

int Run(const std::vector<std::string>& rawArgs) {
    const CliArgs args(rawArgs, kOptions);
    // The check of exactly one positional comes first, so front() below always has an element.
    if (args.positionals().size() != 1)
        throw CliError("expects one recording (see --help)");
    const std::string& path = args.positionals().front();
    // Channels count from 1 on the command line; the read below is given channel - 1.
    const long channel = args.integer("--channel", 1);
    if (channel < 1 || channel > 65535)
        throw CliError("--channel: must be 1 or more, got " + std::to_string(channel));
    // By default the name is the file name without its extension ("left.wav" gives "left"), or
    // "stdin" when reading from "-".
    const std::string name =
        args.valueOr("--name", path == "-" ? "stdin" : std::filesystem::path(path).stem().string());
    // The name becomes part of the filter file names, so an empty name, a leading dot (a hidden
    // file) or a slash (a subfolder) is refused.
    if (name.empty() || name.front() == '.' || name.find('/') != std::string::npos)
        throw CliError("--name: '" + name + "' cannot name filter files (empty, hidden or with a '/')");
    if (const long points = args.integer("--points-per-octave", 48); points < 1 || points > 1000)
        throw CliError("--points-per-octave: from 1 to 1000, got " + std::to_string(points));
    // This parse is only a check: the value is thrown away here and parsed again in WriteOutputs,
    // so a bad --smoothing fails before the recording is read.
    ParseOctaves(args.valueOr("--smoothing", "1/6"));
    // Outputs are checked before the long read and calculation, so a path that cannot be written
    // fails at once with nothing computed.
    CheckOutputs(args);

    std::vector<float> recording = ReadRecordingFile(path, unsigned(channel - 1));
    CMeasurement measurement;
    measurement.Init();
    measurement.SetMsrName(name.c_str());
    FillMeasurementRecording(measurement, std::move(recording));
    // A non-zero code means the measurement failed. The code is still used for the report and the
    // exit status.
    const int32_t errorCode = CalculateWithShippedReferences(measurement);

    // Only a finished calculation has a response and filters worth writing.
    const bool writesFiles = args.has("--response") || args.has("--response-smoothed") ||
                             args.has("--fir48") || args.has("--fir44") || args.has("--out") ||
                             args.has("--plain");
    // On failure nothing is staged at all, and the warning appears only when some file output was
    // asked for.
    if (errorCode == 0)
        WriteOutputs(args, measurement);
    else if (writesFiles)
        Warn("nothing written, the measurement failed");

    // The report comes after the commit, so a failure in WriteOutputs propagates out of Run and
    // nothing is printed.
    if (args.has("--json"))
        PrintJsonLine(stdout, MeasurementJson(measurement, errorCode));
    else
        PrintMeasurementSummary(stdout, measurement, errorCode);
    return MeasurementExitStatus(errorCode);
}

// The constant exists so that RegisterCommand is called during static initialisation, before main,
// with the command's name, summary, help text and entry point.
const bool registered = RegisterCommand(
    {"analyze", "calculate the correction filters from a recording of the test sweep",
     "Usage: roomfit-cli analyze RECORDING|- [--channel N] [--name NAME] [--json]\n"
     "                           [--response FILE.csv] [--response-smoothed FILE.csv]\n"
     "                           [--points-per-octave N] [--smoothing 1/B]\n"
     "                           [--fir48 FILE.wav] [--fir44 FILE.wav]\n"
     "                           [--out DIR [--replace]] [--plain DIR]\n"
     "\n"
     "Analyses a microphone recording of the test sweep (\"ts.wav\" playing through one\n"
     "loudspeaker) as a measurement does: 30 seconds at 48000 Hz, converted to 24 bits;\n"
     "a shorter recording (at least 6 s) is followed by silence, a longer one is cut.\n"
     "Prints the outcome, the analysis interval, whether the measurement is noisy, the\n"
     "largest boost of the filters and the level a player lowers to avoid clipping.\n"
     "\n"
     "RECORDING      a WAV file at 48000 Hz (16, 24 or 32-bit integer or 32-bit float) is\n"
     "               read as it is; any other file FFmpeg reads (FLAC, WAV at other rates,\n"
     "               ...) is decoded and resampled to 48000 Hz. - reads it from stdin\n"
     "               (a WAV stream may give its size as unknown)\n"
     "  --channel N        channel of a multichannel file, from 1 (default 1)\n"
     "  --name NAME        name of the measurement and of its filter files (default: the\n"
     "                     file name without extension)\n"
     "  --json             print one JSON object instead: status (\"ok\" or \"error\"),\n"
     "                     errorCode and error (its text), intervalStartBin, intervalEndBin,\n"
     "                     intervalStartHz, intervalEndHz, noisy, clipped, and for \"ok\"\n"
     "                     largestBoost48Db, largestBoost44Db and levelReductionDb\n"
     "  --response FILE    the measured power response as CSV, one row per FFT bin:\n"
     "                     bin k of 0 to 16384 at frequency_hz = k * 48000 / 16384 (2.93 Hz\n"
     "                     steps), power (linear) and power_db; the power is normalised so\n"
     "                     that its weighted mean from 200 Hz to 5 kHz is 1 (0 dB)\n"
     "  --response-smoothed FILE\n"
     "                     the response for reading and plotting: frequency_hz,power_db on\n"
     "                     log-spaced points from 10 Hz to 24 kHz, each the mean power over\n"
     "                     the smoothing width around it, in dB relative to the mean power\n"
     "                     from 200 Hz to 5 kHz\n"
     "  --points-per-octave N  points of --response-smoothed per octave (default 48)\n"
     "  --smoothing 1/B    its smoothing width in octaves: 1/3, 1/6 (default), 1/12, or 0 for\n"
     "                     none\n"
     "  --fir48 FILE       the 48 kHz correction filter, mono 32-bit float WAV, unity gain 1.0\n"
     "  --fir44 FILE       the 44.1 kHz correction filter, the same way\n"
     "  --out DIR          add the filter pack (enciphered \".fir\" files) to DIR:\n"
     "                     DIR/ORVAN Lumo/<rate>/NAME.fir (1024 taps), DIR/ORVAN Vexa/<rate>/\n"
     "                     NAME.fir (4096 taps) for 44100, 48000, 88200 and 96000 Hz, and\n"
     "                     DIR/NOLD/NAME.fir. DIR must be missing, empty or an earlier export,\n"
     "                     whose filters of other names stay\n"
     "  --replace          empty the earlier export in DIR first\n"
     "  --plain DIR        4096-tap filters for any convolver, e.g. PipeWire's:\n"
     "                     DIR/NAME_44100.wav, NAME_48000.wav, NAME_88200.wav and\n"
     "                     NAME_96000.wav, mono 32-bit float, unity gain 1.0, designed\n"
     "                     at each rate; files of these names are replaced\n"
     "\n"
     "Files are written only when the calculation succeeds, each whole or not at all:\n"
     "outputs are checked before the analysis, and an existing file of another kind is\n"
     "never overwritten.\n"
     "\n"
     "Example: roomfit-cli analyze left.wav --name Left --out filters --plain plain\n"
     "\n"
     "Exit status: 0 filters calculated, 3 the measurement failed (errors 4001 to 4006),\n"
     "2 bad input or an output that cannot be written, 1 the reference signals are\n"
     "missing or a system failure, 130/143/129 interrupted (nothing is left behind).\n"
     "Environment: ROOMFIT_RESOURCES (the folder of tsi48.wav and 050_40Hz.wav; by\n"
     "default next to the program or in share/roomfit), ROOMFIT_FIR_KEY (32 hexadecimal\n"
     "digits) replaces the built-in key of the \".fir\" files.\n",
     Run});

} // namespace
} // namespace roomfit::cli
