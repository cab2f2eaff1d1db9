#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace roomfit::test {

// A filter of the 24-bit filter scale (4194304 is unity): decaying noise of
// whole numbers, so the float taps the context reads are exact.
inline std::vector<double> MakeFilterTaps(int length, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<double> taps(static_cast<size_t>(length));
    for (int k = 0; k < length; ++k)
        taps[size_t(k)] = std::trunc(4194304.0 * 0.9 * noise(random) * std::exp(-3.0 * k / length));
    return taps;
}

// The taps as the context uses them: value / 2^22.
inline std::vector<double> ToGains(const std::vector<double>& taps) {
    std::vector<double> gains(taps.size());
    for (size_t k = 0; k < taps.size(); ++k)
        gains[k] = taps[k] / 4194304.0;
    return gains;
}

inline std::vector<float> MakeNoise(int length, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> samples(static_cast<size_t>(length));
    for (auto& sample : samples)
        sample = noise(random);
    return samples;
}

// Direct linear convolution of input (length samples) at output index n, in double precision.
inline double ConvolveAt(const float* input, long length, const std::vector<double>& gains, long n) {
    double sum = 0.0;
    const long last = std::min<long>(n, long(gains.size()) - 1);
    for (long k = std::max<long>(0, n - length + 1); k <= last; ++k)
        sum += gains[size_t(k)] * double(input[n - k]);
    return sum;
}

} // namespace roomfit::test
