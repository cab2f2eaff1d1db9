/*
 * Checks the spectrum checks on hand-built data of 16385 bins. _normalize scales a response in
 * place so that its level over a band sets the factor, and lowers everything further when a bin
 * would pass a cap. FindInterval finds the first and last bins that clear both a level and the
 * noise. IsIntervalNoisy warns on bins near the noise and aborts on close runs.
 * IntervalHoldsNormalizationBand tests whether an interval covers the band.
 */
#include "measurement/ResponseChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// Bin k lies at k * 2.9296875 Hz, as the tilted case uses, so bin 16384 is 48 kHz.
constexpr uint32_t kBins = 16385;
constexpr double kFlatFactor = 0.99963; // reciprocal weighted mean of 1638 bins of 1.0, quoted to 5 places

std::vector<double> Flat(double value) {
    return std::vector<double>(kBins, value);
}

TEST(Normalize, FactorsForTypicalResponses) {
    const struct {
        const char* what;
        std::vector<double> response;
        double startHz, endHz;
        double factor;  // expected factor
        double largest; // expected largest value afterwards
    } cases[] = {
        {"flat", Flat(1.0), 200, 5000, kFlatFactor, kFlatFactor},
        {"flat, reversed band falls back to 200 to 5000 Hz", Flat(1.0), 5000, 200, kFlatFactor, kFlatFactor},
        {"flat, band beyond 48 kHz falls back", Flat(1.0), 200, 60000, kFlatFactor, kFlatFactor},
        {"flat at -10 dB", Flat(0.1), 200, 5000, 10 * kFlatFactor, kFlatFactor},
        {"flat at +10 dB is brought down, not capped", Flat(10.0), 200, 5000, kFlatFactor / 10, kFlatFactor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> values = c.response;
        // Works on a copy, since _normalize scales the array in place; the last argument is the
        // cap of 10, which no flat case reaches.
        const double factor = _normalize(kBins, values.data(), c.startHz, c.endHz, 10.0);
        EXPECT_NEAR(factor, c.factor, 5e-6 * c.factor);
        EXPECT_NEAR(*std::max_element(values.begin(), values.end()), c.largest, 5e-6);
        for (size_t k = 0; k < kBins; ++k)
            ASSERT_DOUBLE_EQ(values[k], c.response[k] * factor) << k;
    }
}

TEST(Normalize, OnlyTheBandSetsTheLevel) {
    // Bins 68 to 1705 are the default band; anything outside it does not count.
    std::vector<double> bandOnly(kBins, 0.0);
    // Bins 68 to 1705 are 1638 bins; the rest stay zero, and the factor still matches the flat
    // case.
    std::fill(bandOnly.begin() + 68, bandOnly.begin() + 1706, 1.0);
    EXPECT_NEAR(_normalize(kBins, bandOnly.data(), 200, 5000, 10.0), kFlatFactor, 5e-6);

    // Within the band, low bins weigh more: a response that falls as the
    // weight rises (1 / sqrt(1000 / f)) is summed as if flat.
    std::vector<double> tilted(kBins, 1.0);
    for (size_t k = 68; k < 1706; ++k)
        tilted[k] = 1.0 / std::sqrt(1000.0 / (k * 2.9296875));
    const double factor = _normalize(kBins, tilted.data(), 200, 5000, 10.0);
    EXPECT_NEAR(factor, 1637.0 / (1638 * 1.3396766874259352), 1e-12);
}

TEST(Normalize, PeakAboveTheCapLowersEverything) {
    std::vector<double> values = Flat(1.0);
    // Bin 10000 is outside the band, so the level comes from the flat bins alone; once scaled it
    // would be 40, four times the cap, so everything takes a further 10 / 40.
    values[10000] = 40.0 / kFlatFactor; // 40 after the level is set
    const double factor = _normalize(kBins, values.data(), 200, 5000, 10.0);
    EXPECT_NEAR(values[10000], 10.0, 1e-9);
    EXPECT_NEAR(values[0], kFlatFactor / 4, 2e-6);
    EXPECT_NEAR(factor, kFlatFactor / 4, 2e-6);
}

TEST(Normalize, ZerosAreLeftAlone) {
    std::vector<double> values(kBins, 0.0);
    values[10] = 3.0; // outside the band
    // An all-zero band gives a factor of 0, and the array is left unscaled: bin 10 keeps its 3.
    EXPECT_EQ(_normalize(kBins, values.data(), 200, 5000, 10.0), 0.0);
    EXPECT_EQ(values[10], 3.0);
}

// Levels in dB of a short response and its noise, one bin each.
struct Bins {
    std::vector<double> response;
    std::vector<double> noise;
};

Bins MakeBins(const std::vector<double>& levelDb, const std::vector<double>& noiseDb) {
    // Response levels become linear power, with -10 dB giving 0.1; noise levels stay in dB.
    Bins bins{{}, noiseDb};
    for (double level : levelDb)
        bins.response.push_back(std::pow(10.0, level / 10.0));
    return bins;
}

TEST(FindInterval, FirstAndLastQualifyingBins) {
    const struct {
        const char* what;
        std::vector<double> levelDb;
        std::vector<double> noiseDb;
        uint32_t start, end;
        bool found;
    } cases[] = {
        {"all qualify", {0, 0, 0, 0}, {-20, -20, -20, -20}, 0, 3, true},
        {"0 dB over -12 dB qualifies, -4 dB over -40 dB does not",
         {-4, 0, -1, 0, -4},
         {-40, -12, -20, -20, -40},
         1,
         3,
         true},
        {"too close to the noise", {0, 0, 0, 0, 0}, {-20, -9, -20, -20, -9.5}, 0, 3, true},
        {"a single bin", {-9, -9, 1, -9}, {-90, -90, -90, -90}, 2, 2, false},
        {"none", {-9, -9, -9}, {-90, -90, -90}, 3, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bins bins = MakeBins(c.levelDb, c.noiseDb);
        // Both outputs start at 77 to show they are always written; with no qualifying bin, start
        // is the bin count and end is 0.
        uint32_t start = 77, end = 77;
        // A bin qualifies at -3 dB or more and at least 10 dB over its noise: -4 dB fails the
        // level, 0 over -12 dB passes, and 0 over -9 dB falls 1 dB short. Failing bins inside the
        // interval do not split it, and a single bin is reported but not found.
        EXPECT_EQ(FindInterval(start, end, bins.response.data(), bins.noise.data(),
                               static_cast<uint32_t>(bins.response.size()), -3.0, 10.0),
                  c.found);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
    }
}

TEST(FindInterval, WithoutNoiseTheFloorIsMinus100Db) {
    const Bins bins = MakeBins({-95, -80, -80, -95}, {});
    uint32_t start = 0, end = 0;
    // A missing noise array means a floor of -100 dB: -95 dB clears it by only 5 dB.
    EXPECT_TRUE(FindInterval(start, end, bins.response.data(), nullptr, 4, -85.0, 10.0));
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(end, 2u);
}

TEST(IsIntervalNoisy, WarnsAt10DbAndAbortsOnThreeAdjacentBinsWithin5Db) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        std::vector<double> noiseDb; // under responses of 0 dB, then clear bins up to 4000
        uint32_t end;                // of the interval
        bool tooNoisy;
        bool flagged;
    } cases[] = {
        {"clear", {-20, -11, -20}, 4000, false, false},
        {"7 dB sets the flag and goes on", {-20, -7, -20}, 4000, false, true},
        {"exactly 10 dB sets the flag", {-10, -20, -20}, 4000, false, true},
        {"a notch of one bin only warns", {-20, -5, -20}, 4000, false, true},
        {"two adjacent bins only warn", {-5, -3, -20}, 4000, false, true},
        {"exactly 5 dB in three adjacent bins is too noisy", {-5, -5, -5}, 4000, true, true},
        {"three bins after a 7 dB bin", {-7, -5, -4, -1}, 4000, true, true},
        {"two close bins apart are no run", {-5, -20, -5, -5}, 4000, false, true},
        {"not a number breaks a run and is ignored", {-5, nan, -5, -5}, 4000, false, true},
        {"the end bin is outside", {-20, -20, 0, 0, 0}, 2, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> noise = c.noiseDb;
        // Padding at -30 dB keeps every bin but the listed ones 30 dB under the 0 dB response.
        noise.resize(4000, -30.0);
        const std::vector<double> response(noise.size(), 1.0);
        bool noisy = false;
        // 5 dB is the distance at which a run of three adjacent bins aborts, and 10 dB the one
        // that only sets the flag; the end is exclusive, so with end 2 the 0 dB noise from bin 2
        // on is not seen.
        EXPECT_EQ(IsIntervalNoisy(0, c.end, response.data(), noise.data(), 5.0, 10.0, noisy), c.tooNoisy);
        EXPECT_EQ(noisy, c.flagged);
    }
    // The flag starts true to show that a clear interval never resets it.
    bool stays = true;
    const std::vector<double> response(3, 1.0), noise(3, -30.0);
    EXPECT_FALSE(IsIntervalNoisy(0, 3, response.data(), noise.data(), 5.0, 10.0, stays));
    EXPECT_TRUE(stays);
}

TEST(IsIntervalNoisy, ManyNotchesHereAndThereAreNoise) {
    // One bin in a thousand may lie within 5 dB of the noise; more may not.
    for (const uint32_t notches : {2u, 3u}) {
        std::vector<double> response(2000, 1.0), noise(2000, -40.0);
        for (uint32_t i = 0; i < notches; ++i)
            noise[100 + 500 * i] = -4.0;
        bool noisy = false;
        EXPECT_EQ(IsIntervalNoisy(0, 2000, response.data(), noise.data(), 5.0, 10.0, noisy), notches == 3)
            << notches;
        EXPECT_TRUE(noisy);
    }
}

TEST(IntervalHoldsNormalizationBand, EveryBinFrom200HzTo5kHz) {
    // 200 Hz is bin 68, 5000 Hz ends the band at bin 1706 (exclusive).
    const struct {
        uint32_t start, end;
        bool holds;
    } cases[] = {{68, 1706, true}, {10, 7000, true}, {69, 7000, false}, {10, 1705, false}, {100, 120, false}};
    // An interval holds the band when it starts at or before bin 68 and ends at or after 1706, so
    // 69 and 1705 each miss by one bin.
    for (const auto& c : cases)
        EXPECT_EQ(IntervalHoldsNormalizationBand(c.start, c.end, 200.0, 5000.0), c.holds)
            << c.start << " " << c.end;
}

} // namespace
