#include "measurement/LogResponse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr size_t kBins = 16385;
constexpr double kEdgeFloor = 0.251188643150958;

std::vector<double> RandomPositive(size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> uniform(0.1, 4.0);
    std::vector<double> values(count);
    for (double& v : values)
        v = uniform(generator);
    return values;
}

TEST(Resample, CosineBlendOfNeighbours) {
    for (const uint32_t factor : {1u, 3u, 32u}) {
        SCOPED_TRACE(factor);
        const std::vector<double> values = RandomPositive(20, factor);
        const std::vector<double> out = _resample(values.data(), values.size(), factor);
        ASSERT_EQ(out.size(), factor * (values.size() - 1));
        for (size_t j = 1; j < values.size(); ++j) {
            for (uint32_t k = 0; k < factor; ++k) {
                const double c = std::cos(std::numbers::pi * k / factor);
                const double expected = values[j - 1] * (1 + c) / 2 + values[j] * (1 - c) / 2;
                ASSERT_NEAR(out[(j - 1) * factor + k], expected, 1e-12) << j << " " << k;
            }
        }
    }
}

TEST(ToLogScale, MeansPerPointAndGapsFilledFromBelow) {
    // Points of 0 ... 7: 0, 96, 152, 192, 222, 248, 269 and 287 (log2(8) * 96
    // comes out just below 288 in the order the mapping is evaluated).
    const double values[] = {0, 2, 3, 0, 5, 6, 7, 8};
    const std::vector<double> out = _ToLogScale(8, values);
    ASSERT_EQ(out.size(), 289u);
    const struct {
        size_t first, last;
        double value;
    } runs[] = {
        {0, 151, 2},   // point 0 sums to zero with nothing below: takes the next non-zero mean
        {152, 221, 3}, // point 192 sums to zero: takes the value below
        {222, 247, 5}, {248, 268, 6}, {269, 286, 7}, {287, 288, 8},
    };
    for (const auto& run : runs)
        for (size_t m = run.first; m <= run.last; ++m)
            EXPECT_EQ(out[m], run.value) << m;
}

TEST(ToLogScale, SeveralValuesOnePointGiveTheirMean) {
    std::vector<double> values(1024);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<double>(i);
    const std::vector<double> out = _ToLogScale(values.size(), values.data());
    ASSERT_EQ(out.size(), 961u);
    EXPECT_DOUBLE_EQ(out[959], 1019.0); // values 1016 ... 1022
    EXPECT_DOUBLE_EQ(out[960], 1023.0);
}

TEST(MakeLogFrequencyResponse, FlatResponseStaysFlat) {
    const std::vector<double> flat(kBins, 1.0);
    int32_t fineLength = 0;
    const std::vector<double> log = MakeLogFrequencyResponse(flat.data(), kEdgeFloor, 0.1, 10.0, fineLength);
    EXPECT_EQ(fineLength, 524288);
    ASSERT_EQ(log.size(), 1825u);
    for (size_t m = 0; m < log.size(); ++m)
        ASSERT_NEAR(log[m], 1.0, 1e-12) << m;
}

TEST(MakeLogFrequencyResponse, ClampsAndEdgeFloor) {
    // Log point m covers the response bins near (2^(m / 96) - 1) / 32.
    std::vector<double> response(kBins, 1.0);
    std::fill(response.begin(), response.begin() + 20, 0.1);           // below the floor at the bottom
    std::fill(response.begin() + 100, response.begin() + 200, 0.15);   // below the floor, but not at an edge
    std::fill(response.begin() + 2000, response.begin() + 4000, 0.01); // -20 dB
    std::fill(response.begin() + 8000, response.begin() + 9000, 50.0); // +17 dB
    std::fill(response.begin() + 15000, response.end(), 0.1);          // below the floor at the top
    int32_t fineLength = 0;
    const std::vector<double> log =
        MakeLogFrequencyResponse(response.data(), kEdgeFloor, 0.1, 10.0, fineLength);
    ASSERT_EQ(log.size(), 1825u);
    const struct {
        size_t first, last;
        double value;
    } runs[] = {
        {0, 800, kEdgeFloor},     // raised up to the first point that reaches the floor
        {1000, 1100, 1.0},        //
        {1130, 1200, 0.15},       // not raised: lies above that point
        {1540, 1620, 0.1},        // clamped: never more than 10 dB of boost
        {1728, 1738, 10.0},       // clamped
        {1815, 1824, kEdgeFloor}, // raised from the top down
    };
    for (const auto& run : runs)
        for (size_t m = run.first; m <= run.last; ++m)
            ASSERT_NEAR(log[m], run.value, 1e-12) << m;

    // The last point is not clamped.
    std::vector<double> loudTop(kBins, 1.0);
    std::fill(loudTop.begin() + 16000, loudTop.end(), 100.0);
    const std::vector<double> high =
        MakeLogFrequencyResponse(loudTop.data(), kEdgeFloor, 0.1, 10.0, fineLength);
    EXPECT_EQ(high[1822], 10.0);
    EXPECT_EQ(high[1823], 10.0);
    EXPECT_NEAR(high[1824], 100.0, 1e-9);
}

TEST(SmoothLogResponse, CentredHannWindowWithHeldEnds) {
    const std::vector<double> values = RandomPositive(300, 9);
    const struct {
        int32_t smoothing;
        size_t window; // points
    } cases[] = {{6, 32}, {1, 192}, {0, 192}, {96, 2}, {500, 2}, {7, 26}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.smoothing);
        const std::vector<double> out = SmoothLogResponse(values.size(), values.data(), c.smoothing);
        ASSERT_EQ(out.size(), values.size());
        const int64_t n = static_cast<int64_t>(c.window);
        const int64_t last = static_cast<int64_t>(values.size()) - 1;
        for (int64_t i = 0; i <= last; ++i) {
            double expected = 0.0;
            for (int64_t k = 0; k < n; ++k) {
                const double weight = (1 + std::cos((2.0 * k / n - 1) * std::numbers::pi)) / n;
                expected += weight * values[std::clamp<int64_t>(i + n / 2 - k, 0, last)];
            }
            ASSERT_NEAR(out[i], expected, 1e-12) << i;
        }
    }
}

} // namespace
