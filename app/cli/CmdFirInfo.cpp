#include "app/cli/CliArgs.h"
#include "app/cli/CliCommand.h"
#include "filters/CLoader.h"
#include "filters/FirKey.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>

namespace roomfit::cli {
namespace {

constexpr double kProbeFrequency = 1000.0;

struct FilterFacts {
    uint32_t sampleRate;
    size_t taps;
    float peak;       // the tap of largest magnitude, with its sign
    size_t peakIndex; // its position (the first one on a tie)
    double gainAt1kHzDb;
};

// |H(e^jw)| of the taps at 1 kHz, by direct evaluation of the transfer function.
double GainAt1kHzDb(const std::vector<float>& taps, uint32_t sampleRate) {
    const double w = 2.0 * std::numbers::pi * kProbeFrequency / sampleRate;
    std::complex<double> sum = 0.0;
    for (size_t n = 0; n < taps.size(); ++n)
        sum += double(taps[n]) * std::polar(1.0, -w * double(n));
    return 20.0 * std::log10(std::abs(sum));
}

FilterFacts Describe(const std::vector<float>& taps, uint32_t sampleRate) {
    size_t peakIndex = 0;
    for (size_t n = 1; n < taps.size(); ++n)
        if (std::fabs(taps[n]) > std::fabs(taps[peakIndex]))
            peakIndex = n;
    return {sampleRate, taps.size(), taps[peakIndex], peakIndex, GainAt1kHzDb(taps, sampleRate)};
}

// JSON has no infinity: a filter that is silent at 1 kHz reports null.
std::string JsonNumber(double value) {
    if (!std::isfinite(value))
        return "null";
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

int Run(const std::vector<std::string>& rawArgs) {
    const CliArgs args(rawArgs, {{"--json", false}, {"--enciphered", false}, {"--plain", false}});
    if (args.positionals().size() != 1)
        throw CliError("expects one filter file (see --help)");
    if (args.has("--enciphered") && args.has("--plain"))
        throw CliError("--enciphered and --plain exclude each other");
    const std::string& path = args.positionals().front();

    const CLoader loader;
    const bool enciphered =
        args.has("--enciphered") || (!args.has("--plain") && loader.IsEncrypted(path.c_str()));
    t_PCM_WAV_HEADER header;
    FilterLoadStatus status = FilterLoadStatus::Ok;
    const std::vector<float> taps = loader.LoadWavData(path.c_str(), &header, enciphered, false, &status);
    if (taps.empty()) {
        std::string reason = FilterLoadStatusText(status);
        if (status == FilterLoadStatus::BadKey)
            reason = ActiveFirKey().error;
        throw CliError("cannot read " + path + ": " + reason);
    }
    const uint32_t sampleRate = header.sampleRate;
    if (sampleRate == 0)
        throw CliError("cannot read " + path + ": the sample rate is 0");

    const FilterFacts facts = Describe(taps, sampleRate);
    if (args.has("--json")) {
        std::printf(
            "{\"sampleRate\": %u, \"taps\": %zu, \"peak\": %s, \"peakIndex\": %zu, \"gainAt1kHzDb\": %s}\n",
            facts.sampleRate, facts.taps, JsonNumber(facts.peak).c_str(), facts.peakIndex,
            JsonNumber(facts.gainAt1kHzDb).c_str());
    } else {
        std::printf("file:           %s (%s)\n", path.c_str(), enciphered ? "enciphered" : "plain");
        std::printf("sample rate:    %u Hz\n", facts.sampleRate);
        std::printf("taps:           %zu\n", facts.taps);
        std::printf("peak tap:       %.6f at index %zu\n", double(facts.peak), facts.peakIndex);
        std::printf("gain at 1 kHz:  %.2f dB\n", facts.gainAt1kHzDb);
    }
    return kExitOk;
}

const bool registered =
    RegisterCommand({"fir-info", "describe a filter file (.fir or 24-bit mono WAV)",
                     "Usage: roomfit-cli fir-info [--json] [--enciphered | --plain] FILE\n"
                     "\n"
                     "Reads a correction filter and prints its sample rate, tap count, the tap of\n"
                     "largest magnitude (1.0 is unity gain) with its index, and the gain at 1 kHz.\n"
                     "A name ending in \".fir\" is read as enciphered, any other as a plain WAV file.\n"
                     "\n"
                     "  --json         one JSON object: sampleRate, taps, peak, peakIndex, gainAt1kHzDb\n"
                     "                 (gainAt1kHzDb is null when the filter is silent at 1 kHz)\n"
                     "  --enciphered   read the samples as enciphered whatever the name\n"
                     "  --plain        read the samples as plain whatever the name\n"
                     "\n"
                     "The key of enciphered files is built in; ROOMFIT_FIR_KEY (32 hexadecimal\n"
                     "digits) replaces it. A file that cannot be read ends with status 2.\n",
                     Run});

} // namespace
} // namespace roomfit::cli
