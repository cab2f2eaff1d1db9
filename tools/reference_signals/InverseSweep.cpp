#include "tools/reference_signals/InverseSweep.h"
#include "core/SampleScales.h"

#include "tools/reference_signals/RealFft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>

namespace {

constexpr double kHighPassCorner = 3.0; // Hz
constexpr double kPassEdge = 21000.0;   // flat up to here
constexpr double kStopEdge = 23500.0;   // zero from here; below 24 kHz so no image passes
constexpr double kPeak = kInt24Max / 2; // -6 dBFS: 23 bits of precision, room for rounding

// The wanted impulse's spectrum. It must have no DC (the sweep has none, and a
// microphone's offset must not count); the area that costs the impulse is
// taken by a second-order Butterworth high-pass at 3 Hz, minimum phase, whose
// tail dies out inside the response window. A plain zero DC bin would spread
// it over the whole period as an offset, which the noise window would see as
// bass noise (-33 dB at 20 Hz instead of -61 dB). At the top a raised-cosine
// edge keeps the impulse's ringing well under a millisecond.
std::complex<double> Band(double f) {
    if (f <= 0.0 || f >= kStopEdge)
        return 0.0;
    const std::complex<double> s(0.0, f / kHighPassCorner);
    const std::complex<double> highPass = s * s / (s * s + std::numbers::sqrt2 * s + 1.0);
    if (f <= kPassEdge)
        return highPass;
    const double c = std::cos(std::numbers::pi / 2 * (f - kPassEdge) / (kStopEdge - kPassEdge));
    return highPass * c * c;
}

} // namespace

std::vector<double> MakeInverseSweep(const std::vector<double>& sweepPeriod) {
    if (sweepPeriod.size() * 2 != kInversePeriod)
        throw std::invalid_argument("the sweep period must be half the inverse's period");
    // Zero-stuffing repeats the 48 kHz spectrum: bin k of the 96 kHz period is
    // bin k mod 16384 of the 48 kHz period. Only bins up to 24 kHz get a value;
    // those above, where the images lie, stay zero.
    const std::vector<std::complex<double>> sweep = ForwardRealFft(sweepPeriod);
    const double binWidth = kAnalysisRate / double(kInversePeriod);

    std::vector<std::complex<double>> bins(kInversePeriod / 2 + 1);
    for (size_t k = 0; k < sweep.size(); ++k) {
        const std::complex<double> band = Band(double(k) * binWidth);
        if (band != 0.0)
            bins[k] = band / sweep[k];
    }
    std::vector<double> inverse = InverseRealFft(bins, kInversePeriod);

    double peak = 0.0;
    for (double v : inverse)
        peak = std::max(peak, std::abs(v));
    for (double& v : inverse)
        v = std::round(v * kPeak / peak);
    return inverse;
}
