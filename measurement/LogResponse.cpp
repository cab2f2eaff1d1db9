/*
 * Carries the 16385-bin response onto the log axis of 96 points per octave. _resample raises it to
 * the fine axis of 32 points per bin, and _ToLogScale averages the fine points falling on each log
 * point and fills the empty ones. MakeLogFrequencyResponse then applies the edge floor and the
 * clamps. SmoothLogResponse smooths a log-axis curve with a unity-gain Hann window.
 */
#include "measurement/LogResponse.h"

#include "measurement/AnalysisBasics.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int32_t kMinSmoothing = 1;
constexpr int32_t kSmoothingWindowScale = 192; // window points at a smoothing of 1

size_t LogPointCount(size_t count) {
    // A count of 524288 gives 19 * 96 + 1 = 1825 points.
    return static_cast<size_t>(std::floor(std::log(static_cast<double>(count)) / std::log(2.0) * 96.0)) + 1;
}

size_t LogPointOf(size_t linearIndex) {
    // Evaluated in exactly this order: the rounding decides which point a
    // value lands on at the boundaries.
    const double octaves =
        ((std::log(static_cast<double>(linearIndex) + 1.0) * 100000.0) / std::log(2.0)) / 100000.0;
    // Index 0 maps to point 0, index 1 to point 96 and index 3 to point 192, so points 1 ... 95
    // receive nothing.
    return static_cast<size_t>(std::floor(octaves * kLogPointsPerOctave));
}

size_t SmoothingWindowLength(int32_t smoothing) {
    const int32_t s = std::max(smoothing, kMinSmoothing);
    // Smoothing 5 gives 38 points, 7 gives 26, 0 or below gives 192, and 200 gives the minimum of
    // 2.
    return std::max<size_t>(2, static_cast<size_t>(kSmoothingWindowScale / s) / 2 * 2);
}

} // namespace

std::vector<double> _resample(const double* values, size_t count, uint32_t factor) {
    if (count < 2 || factor == 0)
        return {};
    const size_t h = factor;
    // The window rises from 0 at i = 0 to 1 at i = h and falls back. Because window[k] + window[h
    // + k] is 1 for every k, each output point is a weighted mean of two neighbours, split evenly
    // at k = h / 2.
    std::vector<double> window(2 * h);
    for (size_t i = 0; i < window.size(); ++i)
        window[i] =
            0.5 *
            (1.0 + std::cos((static_cast<double>(i) / static_cast<double>(h) + 1.0) * std::numbers::pi));

    std::vector<double> out(h * (count - 1));
    std::vector<double> carry(h);
    // The carry holds the falling half of the previous value, so the first point of each block
    // equals values[j - 1] exactly.
    for (size_t k = 0; k < h; ++k)
        carry[k] = window[h + k] * values[0];
    for (size_t j = 1; j < count; ++j) {
        double* block = out.data() + (j - 1) * h;
        for (size_t k = 0; k < h; ++k) {
            block[k] = window[k] * values[j] + carry[k];
            carry[k] = window[h + k] * values[j];
        }
    }
    return out;
}

std::vector<double> _ToLogScale(size_t count, const double* values) {
    if (count == 0)
        return {};
    const size_t points = LogPointCount(count);
    std::vector<double> sums(points);
    std::vector<size_t> hits(points);
    for (size_t i = 0; i < count; ++i) {
        // Rounding can place the last indices past the final point, and the clamp collects them
        // there.
        const size_t m = std::min(LogPointOf(i), points - 1);
        sums[m] += values[i];
        ++hits[m];
    }
    const auto mean = [&](size_t m) { return sums[m] / static_cast<double>(hits[m]); };

    std::vector<double> out(points);
    size_t nextNonZero = 0; // first point at or above the current one with a non-zero sum
    for (size_t m = 0; m < points; ++m) {
        if (sums[m] != 0.0) {
            out[m] = mean(m);
            continue;
        }
        // With 524288 fine points, points 1 ... 95 copy point 0 this way.
        const double below = m > 0 ? out[m - 1] : 0.0;
        if (below != 0.0) {
            out[m] = below;
            continue;
        }
        // Resuming from the cached position means each run of empty points is scanned only once.
        nextNonZero = std::max(nextNonZero, m + 1);
        while (nextNonZero < points && sums[nextNonZero] == 0.0)
            ++nextNonZero;
        out[m] = nextNonZero < points ? mean(nextNonZero) : 0.0;
    }
    return out;
}

std::vector<double> MakeLogFrequencyResponse(const double* response, double edgeFloor, double lowerClamp,
                                             double upperClamp, int32_t& fineLength) {
    fineLength = 0;
    std::vector<double> logResponse;
    {
        const std::vector<double> fine = _resample(response, kSpectrumBins, kFineAxisFactor);
        // The fine vector lives only inside this block, so its 524288 doubles are freed before the
        // floor and clamps are applied.
        fineLength = static_cast<int32_t>(fine.size());
        logResponse = _ToLogScale(fine.size(), fine.data());
    }
    const size_t n = logResponse.size();
    if (n == 0)
        return {};

    for (size_t m = 0; m < n && logResponse[m] < edgeFloor; ++m)
        logResponse[m] = edgeFloor;
    for (size_t m = n - 1; m > 0 && logResponse[m] < edgeFloor; --m)
        logResponse[m] = edgeFloor;

    // The clamp runs after the floor, so a floor below lowerClamp is overridden everywhere except
    // the last point.
    for (size_t m = 0; m + 1 < n; ++m) {
        if (logResponse[m] < lowerClamp)
            logResponse[m] = lowerClamp;
        else if (logResponse[m] > upperClamp)
            logResponse[m] = upperClamp;
    }
    return logResponse;
}

std::vector<double> SmoothLogResponse(size_t count, const double* values, int32_t smoothing) {
    if (count == 0)
        return {};
    const size_t n = SmoothingWindowLength(smoothing);
    std::vector<double> window(n);
    for (size_t k = 0; k < n; ++k) {
        const double phase = (2.0 * static_cast<double>(k) / static_cast<double>(n) - 1.0) * std::numbers::pi;
        // Dividing by n makes the weights sum to 1, because the cosine sums to zero over a full
        // period. The weight is 0 at k = 0 and peaks at 2 / n at k = n / 2.
        window[k] = (1.0 + std::cos(phase)) / static_cast<double>(n);
    }

    // The input with n copies of each end value on either side.
    std::vector<double> extended(2 * n + count);
    std::fill(extended.begin(), extended.begin() + n, values[0]);
    std::copy(values, values + count, extended.begin() + n);
    std::fill(extended.begin() + n + count, extended.end(), values[count - 1]);

    // Causal filter output j = 3n/2 + i is the window centred on point i.
    std::vector<double> out(count);
    const size_t delay = 3 * n / 2;
    for (size_t i = 0; i < count; ++i) {
        const size_t j = delay + i;
        double sum = 0.0;
        for (size_t k = 0; k < n; ++k)
            sum += window[k] * extended[j - k];
        out[i] = sum;
    }
    return out;
}
