#include "tools/reference_signals/PeriodicSweep.h"
#include "core/SampleScales.h"

#include "tools/reference_signals/RealFft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace {

constexpr double kLowEdge = 10.0;      // full level from here up
constexpr double kPinkCorner = 1000.0; // -3 dB per octave below, flat above
constexpr double kHighEdge = 23000.0;  // full level up to here, then a taper to zero at Nyquist
constexpr double kSweepStart = 0.03;   // share of the period before the sweep's lowest bins sound
constexpr double kPeakDbfs = -1.05;    // a little below -1 dBFS so that rounding cannot cross it

// Magnitude of bin frequency f: pink below the corner gives the low bass, where
// rooms are noisy, up to 20 dB more energy per bin; the high band stays white so
// that it loses under 1 dB against a flat sweep of the same peak level.
double Magnitude(double f) {
    if (f <= 0.0)
        return 0.0;
    const double nyquist = kSweepRate / 2;
    double m = std::sqrt(kPinkCorner / std::clamp(f, kLowEdge, kPinkCorner));
    if (f < kLowEdge)
        m *= std::sin(std::numbers::pi / 2 * f / kLowEdge);
    if (f > kHighEdge)
        m *= std::cos(std::numbers::pi / 2 * std::min(1.0, (f - kHighEdge) / (nyquist - kHighEdge)));
    return m;
}

// Playback starts with the file's first sample, so the period is rotated to
// begin where the signal is quietest (the lowest bins' spread) at its smallest
// sample: the sweep starts without a click.
void RotateToQuietestPoint(std::vector<double>& period) {
    const size_t n = period.size();
    const size_t reach = 64; // samples on each side of a candidate
    auto around = [&](size_t centre, size_t j) -> double& { return period[(centre + n - reach + j) % n]; };

    size_t quietest = 0;
    double quietestEnergy = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < n; ++i) {
        double energy = 0.0;
        for (size_t j = 0; j <= 2 * reach; ++j)
            energy += around(i, j) * around(i, j);
        if (energy < quietestEnergy) {
            quietestEnergy = energy;
            quietest = i;
        }
    }
    size_t start = quietest;
    for (size_t j = 0; j <= 2 * reach; ++j) {
        const size_t i = (quietest + n - reach + j) % n;
        if (std::abs(period[i]) < std::abs(period[start]))
            start = i;
    }
    std::rotate(period.begin(), period.begin() + std::ptrdiff_t(start), period.end());
}

} // namespace

std::vector<double> MakePeriodicSweep() {
    const size_t half = kSweepPeriod / 2;
    const double binWidth = kSweepRate / double(kSweepPeriod);

    std::vector<double> magnitude(half + 1);
    std::vector<double> energy(half + 1);
    double totalEnergy = 0.0;
    for (size_t k = 0; k <= half; ++k) {
        magnitude[k] = Magnitude(double(k) * binWidth);
        energy[k] = magnitude[k] * magnitude[k];
        totalEnergy += energy[k];
    }

    // Each bin sounds at the moment its share of the cumulative energy says, so
    // the sweep spends time in proportion to energy and its envelope stays level.
    // A period holds only a few cycles of the lowest bins, so they cannot be swept
    // and spread around their moment; starting the sweep a little into the period
    // keeps them off its top end, which runs into the next period (crest factor
    // 4.2 dB instead of 5.9 dB).
    std::vector<std::complex<double>> bins(half + 1);
    double cumulative = 0.0;
    double phase = 0.0;
    double previousDelay = 0.0;
    for (size_t k = 0; k <= half; ++k) {
        const double share = (cumulative + energy[k] / 2) / totalEnergy;
        const double delay = double(kSweepPeriod) * (kSweepStart + (1 - kSweepStart) * share);
        if (k > 0)
            phase -= 2 * std::numbers::pi / double(kSweepPeriod) * (previousDelay + delay) / 2;
        bins[k] = std::polar(magnitude[k], phase);
        cumulative += energy[k];
        previousDelay = delay;
    }
    bins[half] = 0.0; // the Nyquist bin of a real signal has no phase

    std::vector<double> period = InverseRealFft(bins, kSweepPeriod);
    double peak = 0.0;
    for (double v : period)
        peak = std::max(peak, std::abs(v));
    const double scale = kInt24Max * std::pow(10.0, kPeakDbfs / 20) / peak;
    for (double& v : period)
        v = std::round(v * scale);
    RotateToQuietestPoint(period);
    return period;
}
