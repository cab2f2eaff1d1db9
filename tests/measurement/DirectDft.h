#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace roomfit::test {

// Plain O(n * bins) DFT, the reference the transform-based stages are checked
// against. Twiddles come from a table of the transform length, so each term
// costs one lookup and one multiply.
class DirectDft {
public:
    explicit DirectDft(size_t length) : mTwiddles(length) {
        for (size_t m = 0; m < length; ++m) {
            const long double angle = -2.0L * std::numbers::pi_v<long double> * static_cast<long double>(m) /
                                      static_cast<long double>(length);
            mTwiddles[m] = {static_cast<double>(std::cos(angle)), static_cast<double>(std::sin(angle))};
        }
    }

    // Forward DFT bin k of a sparse real input: value[j] at position[j].
    std::complex<double> Bin(size_t k, const std::vector<size_t>& position,
                             const std::vector<double>& value) const {
        long double re = 0.0L;
        long double im = 0.0L;
        for (size_t j = 0; j < position.size(); ++j) {
            const std::complex<double>& w = mTwiddles[(position[j] * k) % mTwiddles.size()];
            re += static_cast<long double>(w.real()) * value[j];
            im += static_cast<long double>(w.imag()) * value[j];
        }
        return {static_cast<double>(re), static_cast<double>(im)};
    }

    // Forward DFT bin k of a dense real input starting at position 0.
    std::complex<double> Bin(size_t k, const std::vector<double>& value) const {
        long double re = 0.0L;
        long double im = 0.0L;
        for (size_t j = 0; j < value.size(); ++j) {
            const std::complex<double>& w = mTwiddles[(j * k) % mTwiddles.size()];
            re += static_cast<long double>(w.real()) * value[j];
            im += static_cast<long double>(w.imag()) * value[j];
        }
        return {static_cast<double>(re), static_cast<double>(im)};
    }

private:
    std::vector<std::complex<double>> mTwiddles; // e^(-2 pi i m / length)
};

} // namespace roomfit::test
