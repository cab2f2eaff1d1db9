#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <stdexcept>
#include <utility>
#include <vector>

namespace roomfit::test {

// Textbook iterative radix-2 FFT, unnormalised, independent of FFTW: the
// reference for spectra that are too long for a direct DFT. Forward uses the
// kernel e^(-2 pi i jk / n). The length must be a power of two.
inline void TestFft(std::vector<std::complex<double>>& a, bool backward = false) {
    const size_t n = a.size();
    if (n == 0 || (n & (n - 1)) != 0)
        throw std::invalid_argument("TestFft needs a power-of-two length");
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    const double sign = backward ? 1.0 : -1.0;
    for (size_t length = 2; length <= n; length <<= 1) {
        const size_t half = length / 2;
        std::vector<std::complex<double>> twiddle(half);
        for (size_t k = 0; k < half; ++k)
            twiddle[k] = std::polar(1.0, sign * 2.0 * std::numbers::pi * double(k) / double(length));
        for (size_t start = 0; start < n; start += length) {
            for (size_t k = 0; k < half; ++k) {
                const std::complex<double> u = a[start + k];
                const std::complex<double> v = a[start + k + half] * twiddle[k];
                a[start + k] = u + v;
                a[start + k + half] = u - v;
            }
        }
    }
}

// Power |X[k]|^2 of bins 0 ... n/2 of a real signal zero-padded to n points.
inline std::vector<double> TestPowerSpectrum(const std::vector<double>& signal, size_t n) {
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < signal.size() && i < n; ++i)
        a[i] = signal[i];
    TestFft(a);
    std::vector<double> power(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k)
        power[k] = std::norm(a[k]);
    return power;
}

} // namespace roomfit::test
