/*
 * Turns a measured power response into a correcting minimum-phase FIR and reads the response of
 * taps back as a graph. MakeLinearCorrectionMagnitude samples the log-axis curve onto a linear
 * grid and inverts it into per-bin amplitudes. _GetMPFfromAPFR turns those amplitudes into taps
 * through MinimumPhaseSpectrum and CausalTapsFromSpectrum, and NormalizeFilterGain then scales the
 * taps. An empty result from _ExecFFT or FftwPlan makes the caller return empty.
 */
#include "measurement/FilterDesign.h"
#include "core/SampleScales.h"

#include "core/FftwBuffer.h"
#include "measurement/AnalysisBasics.h"
#include "measurement/FftwPlan.h"
#include "measurement/LogResponse.h"

#include <algorithm>
#include <cmath>
#include <fftw3.h>

namespace {

// Sets the grid density so that bin k of every rate falls on k * fs / 2n.
constexpr double kCorrectionGridFrequency = 96000.0;
constexpr double kFilterGainConstant = 1048576.0; // 2^20: 4n * 2^20 / n is unity, 4194304
constexpr size_t kGraphTransformLength = 32768;
constexpr size_t kGraphBins = kGraphTransformLength / 2 + 1;

// Gives 96 * log2(step * i + 1) with step = fineLength / gridSize. At 48 kHz with n = 16384 the
// grid has 32770 points, step is about 16, and the last point lands near 1823.996.
double LogAxisPosition(int32_t fineLength, uint32_t gridSize, uint32_t i) {
    const double step = static_cast<double>(fineLength) / static_cast<double>(gridSize);
    return std::log(step * static_cast<double>(i) + 1.0) * kLogPointsPerOctave / std::log(2.0);
}

size_t LastLogPoint(int32_t fineLength, uint32_t gridSize) {
    return static_cast<size_t>(std::floor(LogAxisPosition(fineLength, gridSize, gridSize - 1)));
}

// Keeps the sign of a negative power: 4 gives 0.5, -4 gives -0.5, and zero gives 0 rather than a
// division by zero.
double FlatteningAmplitude(double power) {
    if (power > 0.0)
        return 1.0 / std::sqrt(power);
    if (power < 0.0)
        return -1.0 / std::sqrt(-power);
    return 0.0;
}

double SignedLog(double magnitude) {
    return magnitude < 0.0 ? -std::log(-magnitude) : std::log(magnitude);
}

} // namespace

void _ToLinScale(const double* logCurve, double* grid, int32_t fineLength, uint32_t gridSize) {
    if (gridSize == 0)
        return;
    const size_t last = LastLogPoint(fineLength, gridSize);
    for (uint32_t i = 0; i + 1 < gridSize; ++i) {
        const double rho = LogAxisPosition(fineLength, gridSize, i);
        const size_t m = static_cast<size_t>(std::floor(rho));
        const double t = rho - static_cast<double>(m);
        // The upper neighbour is clamped to last because m + 1 can pass it at the final
        // interpolated points.
        grid[i] = (1.0 - t) * logCurve[m] + t * logCurve[std::min(m + 1, last)];
    }
    grid[gridSize - 1] = logCurve[last - 1];
}

std::vector<double> MakeLinearCorrectionMagnitude(std::span<const double> logCurve, uint32_t n,
                                                  int32_t fineLength, uint32_t sampleRate) {
    if (n == 0 || sampleRate == 0 || fineLength <= 0)
        return {};
    const double gridSize =
        std::floor(static_cast<double>(n + 1) * (kCorrectionGridFrequency / static_cast<double>(sampleRate)));
    // A rate above 96 kHz yields fewer than n + 1 grid points, which is too few for the bins read
    // below. The upper bound keeps the cast to uint32_t defined.
    if (gridSize < n + 1.0 || gridSize > 4294967295.0)
        return {};
    const auto m = static_cast<uint32_t>(gridSize);
    const size_t last = LastLogPoint(fineLength, m);
    // last must be at least 1 because _ToLinScale reads logCurve[last - 1], and it must lie inside
    // the curve so that no read runs past the curve's end.
    if (last < 1 || last >= logCurve.size())
        return {};

    std::vector<double> grid(m);
    _ToLinScale(logCurve.data(), grid.data(), fineLength, m);

    std::vector<double> amplitude(n + 1);
    // Only the first n + 1 grid points are used: at 96 kHz that is the whole grid, at 48 kHz its
    // lower half.
    for (uint32_t i = 0; i <= n; ++i)
        amplitude[i] = FlatteningAmplitude(grid[i]);

    std::vector<double> out(n + 1);
    // The ends take a two-point mean. With n = 2, amplitudes 1, 2, 3 give 1.5, 2 and 2.5.
    out[0] = (amplitude[0] + amplitude[1]) / 2.0;
    for (uint32_t i = 1; i < n; ++i)
        out[i] = (amplitude[i - 1] / 2.0 + amplitude[i] + amplitude[i + 1] / 2.0) / 2.0;
    out[n] = (amplitude[n] + amplitude[n - 1]) / 2.0;
    return out;
}

FftwBuffer<fftw_complex> MinimumPhaseSpectrum(const double* magnitudes, uint32_t n) {
    if (n == 0)
        return {};
    const size_t length = 2 * size_t{n};
    const int transformLength = static_cast<int>(length);

    // Hermitian log spectrum (real, so the conjugate mirror is a plain mirror).
    FftwBuffer<fftw_complex> logSpectrum(length);
    for (size_t k = 0; k <= n; ++k)
        logSpectrum[k][0] = SignedLog(magnitudes[k]);
    for (size_t k = 1; k < n; ++k)
        logSpectrum[length - k][0] = logSpectrum[k][0];

    FftwBuffer<fftw_complex> cepstrum =
        _ExecFFT(transformLength, logSpectrum.data(), FFTW_BACKWARD, FFTW_ESTIMATE);
    if (cepstrum.empty())
        return {};

    // Folding the cepstrum onto positive times makes the phase minimal.
    FftwBuffer<fftw_complex> folded(length);
    for (size_t k = 0; k <= n; ++k) {
        // Quefrencies 1 ... n - 1 are doubled and 0 and n are kept once, which moves the weight of
        // the negative times onto the positive ones.
        const double weight = (k == 0 || k == n) ? 1.0 : 2.0;
        folded[k][0] = weight * cepstrum[k][0] / static_cast<double>(length);
        folded[k][1] = weight * cepstrum[k][1] / static_cast<double>(length);
    }

    FftwBuffer<fftw_complex> spectrum = _ExecFFT(transformLength, folded.data(), FFTW_FORWARD, FFTW_ESTIMATE);
    // The real part is the log magnitude and the imaginary part the minimum phase, so exp turns
    // each bin into magnitude times e^(i phase). If the transform failed, the buffer is empty and
    // is returned as it is.
    for (fftw_complex& bin : spectrum) {
        const double magnitude = std::exp(bin[0]);
        const double phase = bin[1];
        bin[0] = magnitude * std::cos(phase);
        bin[1] = magnitude * std::sin(phase);
    }
    return spectrum;
}

std::vector<double> CausalTapsFromSpectrum(FftwBuffer<fftw_complex>& spectrum, uint32_t n) {
    if (n == 0 || spectrum.size() != 2 * size_t{n})
        return {};
    const FftwBuffer<fftw_complex> response =
        _ExecFFT(static_cast<int>(spectrum.size()), spectrum.data(), FFTW_BACKWARD, FFTW_ESTIMATE);
    if (response.empty())
        return {};
    std::vector<double> taps(n);
    // Only the real parts are kept. They still carry the unnormalised transform's factor of 2n.
    for (size_t t = 0; t < n; ++t)
        taps[t] = response[t][0];
    return taps;
}

std::vector<double> _GetMPFfromAPFR(const double* magnitudes, uint32_t n) {
    // A magnitude of 1 everywhere gives a zero log and cepstrum and a spectrum of ones. The
    // smoothed bins are then 2, so the first tap is 2 * 2n = 4n.
    const FftwBuffer<fftw_complex> spectrum = MinimumPhaseSpectrum(magnitudes, n);
    if (spectrum.empty())
        return {};
    const size_t length = spectrum.size();

    // [1/2, 1, 1/2] along the bins weighs the response by 1 + cos(2 pi t / 2n),
    // which fades it out at the truncation point n.
    FftwBuffer<fftw_complex> smoothed(length);
    for (size_t k = 1; k < length; ++k) {
        // The last bin wraps to bin 0 for its upper neighbour, as the spectrum is periodic.
        const size_t next = (k + 1) % length;
        for (int part = 0; part < 2; ++part)
            smoothed[k][part] = 0.5 * spectrum[k - 1][part] + spectrum[k][part] + 0.5 * spectrum[next][part];
    }
    smoothed[0][0] = spectrum[0][0] + spectrum[1 % length][0];
    smoothed[0][1] = spectrum[0][1];
    return CausalTapsFromSpectrum(smoothed, n);
}

std::vector<double> MakeFilterGraph(const double* taps, size_t tapCount, uint32_t exponent,
                                    uint32_t divisor) {
    if (divisor == 0 || exponent < 1 || exponent > 15)
        return {};
    // Exponent 15 with divisor 2 uses up to 16384 taps. Capping the exponent at 15 keeps the taps
    // within the 32768-point transform.
    const size_t used = std::min<size_t>((size_t{1} << exponent) / divisor, tapCount);

    FftwBuffer<double> padded(kGraphTransformLength);
    for (size_t t = 0; t < used; ++t)
        padded[t] = taps[t] / kInt24Max;
    FftwBuffer<fftw_complex> spectrum(kGraphBins);
    const FftwPlan plan = FftwPlan::RealToComplex(static_cast<int>(kGraphTransformLength), padded.data(),
                                                  spectrum.data(), FFTW_ESTIMATE);
    if (!plan)
        return {};
    plan.Execute();

    const double p = exponent;
    // For exponent 15 the offset is -90 + 126.1 + 0.06 = 36.16 dB.
    const double offset = -6.0 * p + 126.1 + 0.9 / p;
    std::vector<double> graph(kGraphBins);
    for (size_t k = 0; k < kGraphBins; ++k) {
        const double power = spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
        graph[k] = -10.0 * std::log10(power) - offset;
    }
    return graph;
}

double NormalizeFilterGain(double* taps, size_t count, uint32_t n, double gainDb) {
    if (n == 0)
        return 0.0;
    const double scale = kFilterGainConstant * std::pow(10.0, gainDb / 20.0) / static_cast<double>(n);
    std::for_each(taps, taps + count, [scale](double& tap) { tap *= scale; });

    const double peak = _PeakABSValue(taps, count);
    double headroom = 1.0;
    if (peak != 0.0) {
        headroom = kInt24Max / peak;
        // Only a peak above 24-bit full scale lowers the taps; a quieter filter is not raised, and
        // its positive headroom is only reported. A peak of twice full scale gives a factor of 0.5
        // and returns about -6.02 dB.
        if (headroom < 1.0)
            std::for_each(taps, taps + count, [headroom](double& tap) { tap *= headroom; });
    }
    return 20.0 * std::log10(headroom);
}
