/*
 * Loads 48000 Hz correction filters for playback and measures their largest gain.
 * LoadPlaybackFilter tries CLoader first, falls back to a mono 32-bit float WAV, and converts the
 * taps to the playback scale. MatchFilterLengths pads a pair of filters to a common length.
 * LargestGainDb zero-pads taps and takes the peak of their FFT magnitude in dB.
 */
#include "app/cli/PlaybackFilters.h"
#include "core/SampleScales.h"

#include "app/cli/CliCommand.h"
#include "audio/Player.h"
#include "core/FftwBuffer.h"
#include "core/WavFileIo.h"
#include "filters/CLoader.h"
#include "measurement/FftwPlan.h"

#include <algorithm>
#include <cmath>

namespace roomfit::cli {

namespace {

constexpr size_t kMaximumTaps = 65536;
constexpr uint32_t kPlaybackRate = 48000;

// Taps in 1.0 = unity, as the loader and float WAV files give them.
std::vector<double> ToFilterScale(const std::vector<float>& taps, const std::string& path) {
    std::vector<double> scaled(taps.size());
    for (size_t i = 0; i < taps.size(); ++i) {
        // The context keeps 24 bits of each tap: +-2.0 is all it can hold.
        if (!(std::abs(taps[i]) < 2.0f))
            throw CliError(path + ": tap " + std::to_string(i) + " lies outside -2.0 to 2.0");
        scaled[i] = double(taps[i]) * kFilterScaleUnity;
    }
    return scaled;
}

} // namespace

std::vector<double> LoadPlaybackFilter(const std::string& path) {
    CLoader loader;
    t_PCM_WAV_HEADER header{};
    FilterLoadStatus status = FilterLoadStatus::Ok;
    std::vector<float> taps = loader.LoadWavData(path.c_str(), &header, &status);
    uint32_t rate = header.sampleRate;
    // A file that cannot be opened fails at once. Any other loader status gets a second try as a
    // plain float WAV.
    if (status == FilterLoadStatus::CannotOpen)
        throw CliError(path + ": " + FilterLoadStatusText(status));
    if (status != FilterLoadStatus::Ok) {
        WavChannel wav;
        std::string error;
        // One frame more than the limit is requested, so the check on wav.frames below can reject
        // anything over 65536 taps.
        if (!ReadWavChannel(path, 0, kMaximumTaps + 1, wav, error) || !wav.isFloat)
            throw CliError(path + ": " + FilterLoadStatusText(status) + " (nor a 32-bit float WAV)");
        if (wav.channels != 1)
            throw CliError(path + ": not a mono file");
        if (wav.samples.empty() || wav.frames > kMaximumTaps)
            throw CliError(path + ": a filter has 1 to 65536 taps");
        taps = std::move(wav.samples);
        rate = wav.sampleRate;
    }
    if (rate != kPlaybackRate)
        throw CliError(path + ": a filter for " + std::to_string(rate) +
                       " Hz; playback decodes to 48000 Hz and needs a 48000 Hz filter");
    return ToFilterScale(taps, path);
}

void MatchFilterLengths(std::vector<double>& left, std::vector<double>& right) {
    // Both filters are padded with zeros to the longer of the two, and at least to one player
    // block. Trailing zero taps leave the response unchanged.
    const size_t length = std::max({left.size(), right.size(), Player::kBlockFrames});
    left.resize(length, 0.0);
    right.resize(length, 0.0);
}

double LargestGainDb(std::span<const double> taps, double unity) {
    // Zero-padding to at least eight times the tap count samples the response finely enough to
    // catch narrow peaks. 65537 taps need 524296 points, so the length doubles to 1048576.
    size_t length = 8 * 65536; // the finest a filter of 65536 taps needs
    while (length < 8 * taps.size())
        length *= 2;
    FftwBuffer<double> time(length);
    std::fill(time.begin(), time.end(), 0.0);
    for (size_t i = 0; i < taps.size(); ++i)
        time[i] = taps[i] / unity;
    FftwBuffer<fftw_complex> spectrum(length / 2 + 1);
    const FftwPlan plan = FftwPlan::RealToComplex(int(length), time.data(), spectrum.data(), FFTW_ESTIMATE);
    if (!plan)
        throw CliError("cannot plan a transform", kExitFailure);
    plan.Execute();
    double peak = 0.0;
    for (const fftw_complex& bin : spectrum)
        peak = std::max(peak, std::hypot(bin[0], bin[1]));
    // The peak is taken over the magnitudes of all bins. A single tap equal to unity has a peak of
    // 1, which gives 0 dB.
    return 20.0 * std::log10(peak);
}

} // namespace roomfit::cli
