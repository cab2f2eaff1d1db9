#include "tests/measurement/SyntheticReferences.h"

#include "tests/support/TestFft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace roomfit::test {
namespace {

constexpr size_t kPeriod = 16384;
constexpr size_t kInverseLength = 32768;
constexpr double kSweepRate = 48000.0;
constexpr double kAnalysisRate = 96000.0;

// Raised-cosine band edges of the sweep and of the deconvolved impulse.
double Band(double f, double lowFull, double highFull, double highZero) {
    if (f <= 0.0 || f >= highZero)
        return 0.0;
    if (f < lowFull)
        return std::sin(std::numbers::pi / 2 * f / lowFull);
    if (f <= highFull)
        return 1.0;
    return std::cos(std::numbers::pi / 2 * (f - highFull) / (highZero - highFull));
}

std::vector<std::complex<double>> SweepSpectrum() {
    // A linear chirp: bin k sounds at 2k samples into the period.
    std::vector<std::complex<double>> bins(kPeriod);
    for (size_t k = 1; k < kPeriod / 2; ++k) {
        const double phase = -2.0 * std::numbers::pi * double(k) * double(k) / double(kPeriod);
        bins[k] = std::polar(Band(double(k) * kSweepRate / kPeriod, 5.0, 23000.0, 23900.0), phase);
        bins[kPeriod - k] = std::conj(bins[k]);
    }
    return bins;
}

SyntheticReferences Make() {
    SyntheticReferences references;
    const std::vector<std::complex<double>> sweep = SweepSpectrum();
    std::vector<std::complex<double>> time = sweep;
    TestFft(time, true);
    double peak = 0.0;
    for (const auto& v : time)
        peak = std::max(peak, std::abs(v.real()));
    const double sweepScale = std::pow(10.0, -1.0 / 20) / peak;
    for (const auto& v : time)
        references.sweepPeriod.push_back(float(v.real() * sweepScale));

    // Zero-stuffing repeats the 48 kHz spectrum: bin k of the 96 kHz period
    // is bin k mod 16384 of the 48 kHz one. Dividing by the sweep actually
    // played (its float samples) keeps the inverse exact.
    std::vector<std::complex<double>> played(kPeriod);
    for (size_t i = 0; i < kPeriod; ++i)
        played[i] = references.sweepPeriod[i];
    TestFft(played);
    std::vector<std::complex<double>> inverse(kInverseLength);
    for (size_t k = 1; k < kInverseLength / 2; ++k) {
        const double band = Band(double(k) * kAnalysisRate / kInverseLength, 10.0, 21000.0, 23500.0);
        if (band > 0.0) {
            inverse[k] = band / played[k % kPeriod];
            inverse[kInverseLength - k] = std::conj(inverse[k]);
        }
    }
    TestFft(inverse, true);
    peak = 0.0;
    for (const auto& v : inverse)
        peak = std::max(peak, std::abs(v.real()));
    for (const auto& v : inverse)
        references.inverse.push_back(std::round(v.real() * 4194304.0 / peak));

    // Rises over 4 ms, full from 1 ms before to 1 ms after the impulse, then
    // half a Hann window down to zero at 149 ms.
    constexpr size_t rise = 384, fallStart = 576, length = 14336;
    references.window.resize(length);
    for (size_t i = 0; i < length; ++i) {
        double w = 1.0;
        if (i < rise)
            w = 0.5 - 0.5 * std::cos(std::numbers::pi * double(i) / rise);
        else if (i > fallStart)
            w = 0.5 + 0.5 * std::cos(std::numbers::pi * double(i - fallStart) / double(length - fallStart));
        references.window[i] = std::round(w * 8388607.0);
    }
    return references;
}

} // namespace

const SyntheticReferences& Synthetic() {
    static const SyntheticReferences references = Make();
    return references;
}

} // namespace roomfit::test
