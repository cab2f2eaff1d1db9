/*
 * Implements fir-info. It reads one filter file into float taps and reports its sample rate, tap
 * count, largest-magnitude tap with its index, and the gain at 1 kHz, as text or as one JSON line.
 * ReadFilter first tries the filter loader, then falls back to a mono float WAV reader, and throws
 * with a reason when both fail. Describe then derives the facts from the taps, and Run prints
 * them.
 */
#include "app/cli/CliArgs.h"
#include "app/cli/CliCommand.h"
#include "app/cli/CliOutputs.h"
#include "app/cli/MeasurementReport.h"
#include "core/WavFileIo.h"
#include "filters/CLoader.h"
#include "filters/FirKey.h"

#include <QJsonObject>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <unistd.h>

namespace roomfit::cli {
namespace {

constexpr double kProbeFrequency = 1000.0;

// The plain result of Describe, in the order the text report prints it.
struct FilterFacts {
    uint32_t sampleRate;
    size_t taps;
    float peak;       // the tap of largest magnitude, with its sign
    size_t peakIndex; // its position (the first one on a tie)
    double gainAt1kHzDb;
};

// |H(e^jw)| of the taps at 1 kHz, by direct evaluation of the transfer function.
double GainAt1kHzDb(const std::vector<float>& taps, uint32_t sampleRate) {
    // w is radians per sample, about 0.1309 at 48000 Hz. The loop sums h[n]·e^(−jwn): a single tap
    // of 1.0 gives |sum| = 1, or 0 dB, while taps that cancel at 1 kHz give log10(0) = −infinity.
    const double w = 2.0 * std::numbers::pi * kProbeFrequency / sampleRate;
    std::complex<double> sum = 0.0;
    for (size_t n = 0; n < taps.size(); ++n)
        sum += double(taps[n]) * std::polar(1.0, -w * double(n));
    return 20.0 * std::log10(std::abs(sum));
}

FilterFacts Describe(const std::vector<float>& taps, uint32_t sampleRate) {
    // The strict > keeps the first index on a tie. taps[peakIndex] needs at least one tap, and
    // ReadFilter only ever returns a non-empty vector.
    size_t peakIndex = 0;
    for (size_t n = 1; n < taps.size(); ++n)
        if (std::fabs(taps[n]) > std::fabs(taps[peakIndex]))
            peakIndex = n;
    return {sampleRate, taps.size(), taps[peakIndex], peakIndex, GainAt1kHzDb(taps, sampleRate)};
}

// JSON has no infinity: a filter that is silent at 1 kHz reports null.
// Nine significant digits: what a float tap holds, without the digits of its widening.
QJsonValue JsonNumber(double value) {
    if (!std::isfinite(value))
        return QJsonValue(QJsonValue::Null);
    char text[64];
    // Rounding through text: a float tap 0.1f, widened to 0.100000001490116, prints as 0.100000001
    // and is read back as that double.
    std::snprintf(text, sizeof text, "%.9g", value);
    return QJsonValue(std::strtod(text, nullptr));
}

// A filter file as taps with 1.0 as unity: enciphered ".fir", 24-bit WAV
// (as the filter loader reads them), or 32-bit float WAV (as analyze --plain
// and --fir48 write them).
std::vector<float> ReadFilter(const std::string& path, bool& enciphered, uint32_t& sampleRate) {
    // This check comes first so that a missing or unreadable file reports the system's reason from
    // errno, not a loader status.
    if (access(path.c_str(), R_OK) != 0)
        throw CliError(WithReason("cannot open " + path, errno));
    const CLoader loader;
    enciphered = loader.IsEncrypted(path.c_str());
    t_PCM_WAV_HEADER header{};
    FilterLoadStatus status = FilterLoadStatus::Ok;
    std::vector<float> taps = loader.LoadWavData(path.c_str(), &header, enciphered, false, &status);
    // The header's rate is kept even when loading fails; the WAV fallback below replaces it on
    // success.
    sampleRate = header.sampleRate;
    if (!taps.empty())
        return taps;
    WavChannel wav;
    std::string error;
    // The fallback is tried only for files not taken as enciphered. It counts only as a mono float
    // WAV that has samples, so a multichannel or integer WAV falls through to the error.
    if (!enciphered && ReadWavChannel(path, 0, SIZE_MAX, wav, error) && wav.isFloat && wav.channels == 1 &&
        !wav.samples.empty()) {
        sampleRate = wav.sampleRate;
        return std::move(wav.samples);
    }
    // A bad key replaces the loader's text with the key's own error. For a plain file the reason
    // adds that it was not a float WAV either.
    std::string reason = FilterLoadStatusText(status);
    if (status == FilterLoadStatus::BadKey)
        reason = ActiveFirKey().error;
    else if (!enciphered)
        reason += " (nor a mono 32-bit float WAV)";
    throw CliError("cannot read " + path + ": " + reason);
}

int Run(const std::vector<std::string>& rawArgs) {
    const CliArgs args(rawArgs,
                       {{"--json", false},
                        {"--enciphered", false, "unnecessary: fir-info tells enciphered files itself"},
                        {"--plain", false, "unnecessary: fir-info tells plain files itself"}});
    if (args.positionals().size() != 1)
        throw CliError("expects one filter file (see --help)");
    const std::string& path = args.positionals().front();
    bool enciphered = false;
    uint32_t sampleRate = 0;
    const std::vector<float> taps = ReadFilter(path, enciphered, sampleRate);
    // A rate of 0 is refused here because GainAt1kHzDb divides by the sample rate.
    if (sampleRate == 0)
        throw CliError("cannot read " + path + ": the sample rate is 0");

    const FilterFacts facts = Describe(taps, sampleRate);
    if (args.has("--json")) {
        QJsonObject object;
        // Counts are widened to qint64 for QJsonValue. The two floating values go through
        // JsonNumber, so a silent filter's −infinity gain becomes null.
        object["sampleRate"] = qint64(facts.sampleRate);
        object["taps"] = qint64(facts.taps);
        object["peak"] = JsonNumber(facts.peak);
        object["peakIndex"] = qint64(facts.peakIndex);
        object["gainAt1kHzDb"] = JsonNumber(facts.gainAt1kHzDb);
        PrintJsonLine(stdout, object);
    } else {
        std::printf("file:           %s (%s)\n", path.c_str(), enciphered ? "enciphered" : "plain");
        std::printf("sample rate:    %u Hz\n", facts.sampleRate);
        std::printf("taps:           %zu\n", facts.taps);
        // The peak is widened to double because printf's %f takes a double.
        std::printf("peak tap:       %.6f at index %zu\n", double(facts.peak), facts.peakIndex);
        std::printf("gain at 1 kHz:  %.2f dB\n", facts.gainAt1kHzDb);
    }
    return kExitOk;
}

// Like the other commands, this registers during static initialisation through the constant's
// initialiser.
const bool registered =
    RegisterCommand({"fir-info", "describe a filter file (.fir, 24-bit or 32-bit float mono WAV)",
                     "Usage: roomfit-cli fir-info [--json] FILE\n"
                     "\n"
                     "Reads a correction filter and prints its sample rate, tap count, the tap of\n"
                     "largest magnitude (1.0 is unity gain) with its index, and the gain at 1 kHz.\n"
                     "It tells the kinds apart itself: a name ending in \".fir\" is an enciphered filter\n"
                     "(as 'analyze --out' writes them), any other a plain WAV file: 24-bit, or 32-bit\n"
                     "float with unity 1.0 (as 'analyze --plain' and '--fir48' write them).\n"
                     "\n"
                     "  --json   one JSON object: sampleRate, taps, peak, peakIndex, gainAt1kHzDb\n"
                     "           (gainAt1kHzDb is null when the filter is silent at 1 kHz)\n"
                     "\n"
                     "Example: roomfit-cli fir-info plain/Left_48000.wav\n"
                     "\n"
                     "Exit status: 0 described, 2 the file cannot be read (the reason is given).\n"
                     "Environment: ROOMFIT_FIR_KEY (32 hexadecimal digits) replaces the built-in key of\n"
                     "enciphered files.\n",
                     Run});

} // namespace
} // namespace roomfit::cli
