#include "tools/reference_signals/InverseSweep.h"

#include "tools/reference_signals/RealFft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>

namespace {

constexpr double kPassEdge = 21000.0; // flat up to here
constexpr double kStopEdge = 23500.0; // zero from here; below 24 kHz so no image passes
constexpr double kFullScale = 8388607.0;
constexpr double kPeak = kFullScale / 2; // -6 dBFS: 23 bits of precision, room for rounding

// The wanted impulse's spectrum: no DC (a microphone's offset must not count),
// a raised-cosine edge so that the impulse rings for well under a millisecond.
double Band(double f) {
    if (f <= 0.0 || f >= kStopEdge)
        return 0.0;
    if (f <= kPassEdge)
        return 1.0;
    const double c = std::cos(std::numbers::pi / 2 * (f - kPassEdge) / (kStopEdge - kPassEdge));
    return c * c;
}

} // namespace

std::vector<double> MakeInverseSweep(const std::vector<double>& sweepPeriod) {
    if (sweepPeriod.size() * 2 != kInversePeriod)
        throw std::invalid_argument("the sweep period must be half the inverse's period");
    // Zero-stuffing repeats the 48 kHz spectrum: bin k of the 96 kHz period is
    // bin k mod 16384 of the 48 kHz period, so only bins up to 24 kHz are needed.
    const std::vector<std::complex<double>> sweep = ForwardRealFft(sweepPeriod);
    const size_t half = kInversePeriod / 2;
    const double binWidth = kAnalysisRate / double(kInversePeriod);

    std::vector<std::complex<double>> bins(half + 1);
    for (size_t k = 0; k <= half; ++k) {
        const double band = Band(double(k) * binWidth);
        if (band > 0.0)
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
