#include "filters/ExportFilterDesign.h"

#include "core/FftwBuffer.h"
#include "measurement/FilterDesign.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace {

constexpr double kQuantumsPerUnit = 1e6;

// A value in millionths, truncated toward zero. Values beyond the 32-bit range
// (spectra above 2147.48) are held at its ends rather than wrapped.
int32_t Millionths(double value) {
    const double scaled = std::trunc(value * kQuantumsPerUnit);
    constexpr double lowest = std::numeric_limits<int32_t>::min();
    constexpr double highest = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(scaled, lowest, highest));
}

// Half of a quantised value by an arithmetic shift, as the smoothing rounds it.
int64_t Half(int32_t value) {
    return int64_t{value} >> 1;
}

bool IsFinite(const FftwBuffer<fftw_complex>& spectrum) {
    return std::all_of(spectrum.begin(), spectrum.end(), [](const fftw_complex& bin) {
        return std::isfinite(bin[0]) && std::isfinite(bin[1]);
    });
}

// [1/2, 1, 1/2] along the quantised bins, circularly; bin 0 takes its upper
// neighbour whole, which equals the two halves since the spectrum is
// Hermitian. The sums run in 64 bits so that no value can overflow.
void SmoothQuantised(FftwBuffer<fftw_complex>& spectrum) {
    const size_t length = spectrum.size();
    for (int part = 0; part < 2; ++part) {
        std::vector<int32_t> q(length);
        for (size_t k = 0; k < length; ++k)
            q[k] = Millionths(spectrum[k][part]);
        for (size_t k = 1; k < length; ++k) {
            const size_t next = (k + 1) % length;
            const int64_t sum = Half(q[k - 1]) + int64_t{q[k]} + Half(q[next]);
            spectrum[k][part] = static_cast<double>(sum) / kQuantumsPerUnit;
        }
        const int64_t first = part == 0 ? int64_t{q[0]} + int64_t{q[1]} : int64_t{q[0]};
        spectrum[0][part] = static_cast<double>(first) / kQuantumsPerUnit;
    }
}

} // namespace

std::vector<double> DesignExportFilter(const double* magnitudes, uint32_t n) {
    if (n == 0 || magnitudes == nullptr)
        return {};
    FftwBuffer<fftw_complex> spectrum = MinimumPhaseSpectrum(magnitudes, n);
    if (spectrum.empty() || !IsFinite(spectrum))
        return {};
    SmoothQuantised(spectrum);
    std::vector<double> taps = CausalTapsFromSpectrum(spectrum, n);
    if (taps.empty())
        return {};
    NormalizeFilterGain(taps.data(), taps.size(), n, 0.0);
    return taps;
}
