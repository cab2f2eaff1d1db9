#include "app/cli/AnalysisOutputs.h"
#include "app/cli/CliArgs.h"
#include "app/cli/CliCommand.h"
#include "app/cli/CliFiles.h"
#include "app/cli/FilterPackOutput.h"
#include "app/cli/MeasurementReport.h"
#include "app/cli/MeasurementRun.h"
#include "measurement/CMeasurement.h"

#include <cstdio>
#include <filesystem>

namespace roomfit::cli {
namespace {

int Run(const std::vector<std::string>& rawArgs) {
    const CliArgs args(rawArgs, {{"--channel", true},
                                 {"--name", true},
                                 {"--json", false},
                                 {"--response", true},
                                 {"--fir48", true},
                                 {"--fir44", true},
                                 {"--out", true},
                                 {"--plain", true}});
    if (args.positionals().size() != 1)
        throw CliError("expects one recording (see --help)");
    const std::string& path = args.positionals().front();
    const long channel = args.integer("--channel", 1);
    if (channel < 1 || channel > 65535)
        throw CliError("--channel: must be 1 or more, got " + std::to_string(channel));
    for (const char* option : {"--response", "--fir48", "--fir44"})
        if (const auto output = args.value(option))
            CheckOutputPath(*output);
    if (const auto folder = args.value("--out"))
        CheckFilterPackOutput(*folder);
    if (const auto folder = args.value("--plain"))
        CheckOutputFolder(*folder, "--plain");
    const bool writesFiles = args.has("--response") || args.has("--fir48") || args.has("--fir44") ||
                             args.has("--out") || args.has("--plain");

    std::vector<float> recording = ReadRecordingFile(path, unsigned(channel - 1));
    CMeasurement measurement;
    measurement.Init();
    measurement.SetMsrName(args.valueOr("--name", std::filesystem::path(path).stem().string()).c_str());
    FillMeasurementRecording(measurement, std::move(recording));
    const int32_t errorCode = CalculateWithShippedReferences(measurement);

    // Only a finished calculation has a response and filters worth writing.
    if (errorCode == 0) {
        if (const auto output = args.value("--response"))
            WriteResponseCsv(*output, measurement);
        if (const auto output = args.value("--fir48"))
            WriteFilterWav(*output, 48000, measurement.mMPF48);
        if (const auto output = args.value("--fir44"))
            WriteFilterWav(*output, 44100, measurement.mMPF44);
        if (const auto folder = args.value("--out"))
            WriteFilterPack(*folder, measurement);
        if (const auto folder = args.value("--plain"))
            WritePlainFilters(*folder, measurement);
    } else if (writesFiles) {
        std::fprintf(stderr, "roomfit-cli analyze: nothing written, the measurement failed\n");
    }

    if (args.has("--json"))
        PrintMeasurementJson(stdout, measurement, errorCode);
    else
        PrintMeasurementSummary(stdout, measurement, errorCode);
    return MeasurementExitStatus(errorCode);
}

const bool registered = RegisterCommand(
    {"analyze", "calculate the correction filters from a recording of the test sweep",
     "Usage: roomfit-cli analyze RECORDING.wav [--channel N] [--name NAME] [--json]\n"
     "                           [--response FILE.csv] [--fir48 FILE.wav] [--fir44 FILE.wav]\n"
     "                           [--out DIR] [--plain DIR]\n"
     "\n"
     "Analyses a microphone recording of the test sweep (\"ts.wav\" playing through one\n"
     "loudspeaker) as a measurement does: 30 seconds at 48000 Hz, converted to 24 bits;\n"
     "a shorter recording (at least 6 s) is followed by silence, a longer one is cut.\n"
     "Prints the outcome, the analysis interval, whether the measurement is noisy and\n"
     "the headroom of both correction filters.\n"
     "\n"
     "RECORDING.wav  PCM WAV at 48000 Hz: 16, 24 or 32-bit integer or 32-bit float\n"
     "  --channel N        channel of a multichannel file, from 1 (default 1)\n"
     "  --name NAME        name of the measurement (default: the file name without extension)\n"
     "  --json             print one JSON object instead: status (\"ok\" or \"error\"),\n"
     "                     errorCode, intervalStartBin, intervalEndBin, intervalStartHz,\n"
     "                     intervalEndHz, noisy\n"
     "  --response FILE    the normalised measured power response as CSV:\n"
     "                     frequency_hz,power,power_db for bins 0 to 16384 (k * 48000 / 16384 Hz)\n"
     "  --fir48 FILE       the 48 kHz correction filter, mono 32-bit float WAV, unity gain 1.0\n"
     "  --fir44 FILE       the 44.1 kHz correction filter, the same way\n"
     "  --out DIR          the filter pack for the two player families, enciphered \".fir\"\n"
     "                     files: DIR/ORVAN Lumo/<rate>/NAME.fir (1024 taps),\n"
     "                     DIR/ORVAN Vexa/<rate>/NAME.fir (4096 taps) for 44100, 48000,\n"
     "                     88200 and 96000 Hz, and DIR/NOLD/NAME.fir (the 4096-tap\n"
     "                     48 kHz file). DIR must be new or empty; progress on stderr\n"
     "  --plain DIR        4096-tap filters for any convolver, e.g. PipeWire's:\n"
     "                     DIR/NAME_44100.wav, NAME_48000.wav, NAME_88200.wav and\n"
     "                     NAME_96000.wav, mono 32-bit float, unity gain 1.0, designed\n"
     "                     at each rate; files of these names are replaced\n"
     "\n"
     "Files are written only when the calculation succeeds. Exit status: 0 filters\n"
     "calculated, 3 the measurement failed (errors 4001 to 4006), 2 bad input or an\n"
     "output that cannot be written, 1 the reference signals are missing.\n"
     "The \".fir\" files are enciphered with the built-in key; ROOMFIT_FIR_KEY\n"
     "(32 hexadecimal digits) replaces it.\n",
     Run});

} // namespace
} // namespace roomfit::cli
