/*
 * Checks the stages that turn a measured power response into a correction filter.
 * MakeLinearCorrectionMagnitude maps a smoothed log-frequency curve to n + 1 linear bins of
 * inverse amplitude, and _GetMPFfromAPFR builds minimum-phase taps scaled by 4n.
 * NormalizeFilterGain rescales taps, and MakeFilterGraph draws a filter as 16385 dB levels. The
 * references are closed forms, a direct DFT and a linear-phase filter built here, and the last
 * test chains the stages on a flat response.
 */
#include "measurement/FilterDesign.h"
#include "measurement/LogResponse.h"
#include "tests/measurement/DirectDft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>
#include <vector>

namespace {

// 16385 bins of a 16384-point spectrum, each 48000 / 16384 = 2.9296875 Hz wide.
constexpr size_t kBins = 16385;
constexpr double kBinHz = 2.9296875;
constexpr double kEdgeFloor = 0.251188643150958;
constexpr int32_t kFineLength = 524288;
constexpr size_t kLogPoints = 1825;

// The smoothed log-axis curve of a measured response, as the record makes it.
std::vector<double> SmoothedCurve(const std::vector<double>& response) {
    // MakeLogFrequencyResponse reports its fine length here; the tests pass kFineLength to the
    // later stages instead.
    int32_t fineLength = 0;
    const std::vector<double> log =
        MakeLogFrequencyResponse(response.data(), kEdgeFloor, 0.1, 10.0, fineLength);
    return SmoothLogResponse(log.size(), log.data(), 6);
}

double Db(double amplitude) {
    return 20.0 * std::log10(amplitude);
}

// A power of 4 everywhere asks for amplitude 1 / sqrt(4) = 0.5 in all n + 1 bins, at each rate and
// length.
TEST(MakeLinearCorrectionMagnitude, ConstantPowerGivesItsInverseAmplitude) {
    const std::vector<double> curve(kLogPoints, 4.0);
    for (const uint32_t rate : {44100u, 48000u, 88200u, 96000u}) {
        for (const uint32_t n : {1024u, 4096u}) {
            const std::vector<double> out = MakeLinearCorrectionMagnitude(curve, n, kFineLength, rate);
            ASSERT_EQ(out.size(), n + 1) << rate;
            for (double v : out)
                ASSERT_DOUBLE_EQ(v, 0.5) << rate;
        }
    }
}

TEST(MakeLinearCorrectionMagnitude, UnusableArgumentsGiveNoResult) {
    const std::vector<double> curve(kLogPoints, 1.0);
    // A 192000 Hz rate, a zero length, a zero rate and a 1000-point curve each give an empty
    // result.
    EXPECT_TRUE(MakeLinearCorrectionMagnitude(curve, 4096, kFineLength, 192000).empty()); // beyond 48 kHz
    EXPECT_TRUE(MakeLinearCorrectionMagnitude(curve, 0, kFineLength, 48000).empty());
    EXPECT_TRUE(MakeLinearCorrectionMagnitude(curve, 4096, kFineLength, 0).empty());
    EXPECT_TRUE(
        MakeLinearCorrectionMagnitude(std::span(curve).first(1000), 4096, kFineLength, 48000).empty());
}

TEST(MakeLinearCorrectionMagnitude, BinsFallOnTheirOwnFrequencies) {
    // A step from 1 to 4 in power at bin 2048 (about 6 kHz): the correction
    // passes 1 / sqrt(2.5) there, whatever the rate and length.
    std::vector<double> response(kBins, 1.0);
    // Bins 0 to 2047 keep power 1 and bins from 2048 on get power 4, so the step lies at 2047.5 *
    // 2.9296875, about 5998 Hz.
    std::fill(response.begin() + 2048, response.end(), 4.0);
    const std::vector<double> curve = SmoothedCurve(response);
    const double stepHz = 2047.5 * kBinHz;
    for (const uint32_t rate : {44100u, 48000u, 88200u, 96000u}) {
        for (const uint32_t n : {1024u, 4096u}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << n << " taps");
            const std::vector<double> out = MakeLinearCorrectionMagnitude(curve, n, kFineLength, rate);
            ASSERT_EQ(out.size(), n + 1);
            // Bin 1 lies far below the step and needs no correction; bin n lies above the step and
            // gets 1 / sqrt(4).
            EXPECT_NEAR(out[1], 1.0, 1e-6);
            EXPECT_NEAR(out[n], 0.5, 1e-6);
            // 1 / sqrt(2.5) is the correction for the mean of powers 1 and 4. Bin k lies at k *
            // rate / (2n) Hz, so at 48000 Hz and 4096 taps each bin is 5.86 Hz wide, and the first
            // bin below that level must lie within 1% of the step.
            const auto crossing =
                std::find_if(out.begin(), out.end(), [](double v) { return v < 1.0 / std::sqrt(2.5); });
            const double crossingHz = static_cast<double>(crossing - out.begin()) * rate / (2.0 * n);
            EXPECT_NEAR(crossingHz / stepHz, 1.0, 0.01);
        }
    }
}

// Magnitude of bins 0 ... n of the 2n-point DFT of a filter.
std::vector<double> FilterMagnitude(const std::vector<double>& taps) {
    // The 2n-point transform of n taps treats them as zero-padded to 2n, so bins 0 to n line up
    // with the n + 1 magnitude bins.
    const size_t n = taps.size();
    const roomfit::test::DirectDft dft(2 * n);
    std::vector<double> magnitude(n + 1);
    for (size_t k = 0; k <= n; ++k)
        magnitude[k] = std::abs(dft.Bin(k, taps));
    return magnitude;
}

std::vector<double> CumulativeEnergy(const std::vector<double>& taps) {
    std::vector<double> energy(taps.size());
    double sum = 0.0;
    for (size_t t = 0; t < taps.size(); ++t)
        energy[t] = (sum += taps[t] * taps[t]);
    for (double& e : energy)
        e /= sum;
    return energy;
}

// Zero-phase filter of the magnitude, delayed to the middle of n taps.
std::vector<double> LinearPhaseFilter(const std::vector<double>& magnitude) {
    // Inverse DFT of a real, even 2n-point spectrum: bins 1 to n - 1 count twice for their mirror
    // images, and bins 0 and n count once. Shifting the time index by n / 2 puts the centre of the
    // filter at tap n / 2.
    const size_t n = magnitude.size() - 1;
    const size_t length = 2 * n;
    std::vector<double> cosines(length);
    for (size_t m = 0; m < length; ++m)
        cosines[m] = std::cos(2.0 * std::numbers::pi * m / length);
    std::vector<double> taps(n);
    for (size_t t = 0; t < n; ++t) {
        const size_t delay = (t + length - n / 2) % length;
        double sum = magnitude[0];
        for (size_t k = 1; k < n; ++k)
            sum += 2.0 * magnitude[k] * cosines[(k * delay) % length];
        sum += magnitude[n] * cosines[(n * delay) % length];
        taps[t] = sum / length;
    }
    return taps;
}

// A magnitude of 1 everywhere comes back as a single tap of 4n, the scale that the later tests
// divide out.
TEST(GetMPFfromAPFR, FlatMagnitudeGivesImpulseOf4N) {
    for (const uint32_t n : {4u, 1024u, 4096u}) {
        const std::vector<double> ones(n + 1, 1.0);
        const std::vector<double> taps = _GetMPFfromAPFR(ones.data(), n);
        ASSERT_EQ(taps.size(), n);
        EXPECT_NEAR(taps[0], 4.0 * n, 1e-9 * n) << n;
        for (size_t t = 1; t < n; ++t)
            ASSERT_NEAR(taps[t], 0.0, 1e-9 * n) << n << " tap " << t;
    }
}

TEST(GetMPFfromAPFR, SmoothMagnitudeIsMetWithMinimumPhase) {
    // 3 dB of tilt over the band and a 4 dB bump half an octave wide at 1.2 kHz
    // (bins at k * 24000 / n Hz).
    constexpr uint32_t n = 4096;
    std::vector<double> magnitude(n + 1);
    for (uint32_t k = 0; k <= n; ++k) {
        // The bump is centred where k + 1 = 205, so at bin 204, which is 204 * 24000 / 4096, about
        // 1195 Hz, with a standard deviation of 0.5 octave. The tilt runs from -1.5 dB at bin 0 to
        // +1.5 dB at bin n.
        const double octavesFromBump = std::log2((k + 1.0) / 205.0);
        const double db = 3.0 * (static_cast<double>(k) / n - 0.5) +
                          4.0 * std::exp(-octavesFromBump * octavesFromBump / (2 * 0.25));
        magnitude[k] = std::pow(10.0, db / 20.0);
    }
    const std::vector<double> taps = _GetMPFfromAPFR(magnitude.data(), n);
    ASSERT_EQ(taps.size(), n);

    // Divided by the 4n scale, the response of the filter must meet the target within 0.1 dB at
    // every bin.
    const std::vector<double> achieved = FilterMagnitude(taps);
    for (uint32_t k = 0; k <= n; ++k)
        ASSERT_NEAR(Db(achieved[k] / (4.0 * n)), Db(magnitude[k]), 0.1) << "bin " << k;

    // Minimum phase puts the energy first: ahead of a linear-phase filter of
    // the same magnitude everywhere, and almost all of it in the first taps.
    const std::vector<double> minimum = CumulativeEnergy(taps);
    const std::vector<double> linear = CumulativeEnergy(LinearPhaseFilter(magnitude));
    // The linear-phase filter peaks at tap 2048, so under 1% of its energy lies before tap 1984,
    // while the minimum-phase filter has over 99% of its energy by tap 64.
    for (const size_t t : {8u, 64u, 512u, 2048u, 3000u})
        EXPECT_GE(minimum[t], linear[t]) << "tap " << t;
    EXPECT_GT(minimum[64], 0.99);
    EXPECT_LT(linear[n / 2 - 64], 0.01);
}

TEST(MakeFilterGraph, ClosedFormsOfShortFilters) {
    // For order 12 the offset is -72 + 126.1 + 0.075.
    const double offset12 = -6.0 * 12 + 126.1 + 0.9 / 12; // 54.175 dB
    const double offset10 = -6.0 * 10 + 126.1 + 0.9 / 10;
    const double unit = 16384.0 / 8388607.0;

    std::vector<double> taps(4096, 0.0);
    taps[0] = 16384.0;
    // A single tap gives a flat graph. -20 log10(unit) is about 54.185 dB, so after the offset an
    // impulse of 16384 shows about 0.01 dB.
    std::vector<double> graph = MakeFilterGraph(taps.data(), taps.size(), 12, 1);
    ASSERT_EQ(graph.size(), 16385u);
    for (double level : graph)
        ASSERT_NEAR(level, -20.0 * std::log10(unit) - offset12, 1e-9);
    EXPECT_NEAR(graph[0], 0.0, 0.02); // an impulse of 16384 shows about 0 dB

    // Two taps: |a + b e^(-i w)|^2 = a^2 + b^2 + 2ab cos w.
    taps[3] = -8192.0;
    // The graph holds minus the level. At bin k the angle is 2 pi * 3k / 32768, so the bins are
    // those of a 32768-point transform; every 97th bin is checked.
    graph = MakeFilterGraph(taps.data(), taps.size(), 12, 1);
    for (size_t k = 0; k < graph.size(); k += 97) {
        const double a = unit, b = -0.5 * unit;
        const double power = a * a + b * b + 2 * a * b * std::cos(2 * std::numbers::pi * 3 * k / 32768.0);
        ASSERT_NEAR(graph[k], -10.0 * std::log10(power) - offset12, 1e-9) << k;
    }

    // 2^10 / 2 = 512 taps are used: a tap at 600 does not count.
    taps[3] = 0.0;
    taps[600] = 9000.0;
    // Order 10 uses 512 taps, so the tap at 600 is left out and the graph stays at the single-tap
    // level.
    graph = MakeFilterGraph(taps.data(), taps.size(), 10, 2);
    ASSERT_EQ(graph.size(), 16385u);
    EXPECT_NEAR(graph[1234], -20.0 * std::log10(unit) - offset10, 1e-9);
}

TEST(NormalizeFilterGain, BringsFiltersToTheFilterScale) {
    // By the cases, the taps are scaled by 4194304 / (4n) times the gain, and the return is 20
    // log10(8388607 / that scaled peak). The one peak above 8388607, 65535.99 * 256 = 16777214,
    // returns -6.02 dB, and its taps end halved.
    const double halfDb = 20.0 * std::log10(0.5);
    const double headroomDb = 20.0 * std::log10(8388607.0 / 4194304.0);
    const struct {
        const char* what;
        std::vector<double> taps;
        uint32_t n;
        double gainDb;
        std::vector<double> expected;
        double returned;
    } cases[] = {
        {"unity impulse of 4n", {16384, 0, -8192}, 4096, 0.0, {4194304, 0, -2097152}, headroomDb},
        {"peak of 16777214 is halved", {16777214.0 / 256, 100}, 4096, 0.0, {8388607, 12800}, halfDb},
        {"gain in dB on top", {16384}, 4096, halfDb, {2097152}, 20.0 * std::log10(8388607.0 / 2097152.0)},
        {"other lengths", {4096}, 1024, 0.0, {4194304}, headroomDb},
        {"silent filter", {0, 0}, 4096, 0.0, {0, 0}, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> taps = c.taps;
        EXPECT_NEAR(NormalizeFilterGain(taps.data(), taps.size(), c.n, c.gainDb), c.returned, 1e-9);
        for (size_t t = 0; t < taps.size(); ++t)
            EXPECT_NEAR(taps[t], c.expected[t], 1e-6) << t;
    }
    // Pins the two constants that the cases rely on to plus and minus 6.0206 dB.
    EXPECT_NEAR(halfDb, -6.0206, 1e-4);
    EXPECT_NEAR(headroomDb, 6.0206, 1e-4);
}

// All three stages run in order: a flat measured response ends as 4194304 at tap 0 and zeros
// elsewhere, at both rates.
TEST(FilterDesign, FlatResponseGivesUnityImpulses) {
    const std::vector<double> curve = SmoothedCurve(std::vector<double>(kBins, 1.0));
    for (const uint32_t rate : {44100u, 48000u}) {
        const std::vector<double> magnitude = MakeLinearCorrectionMagnitude(curve, 4096, kFineLength, rate);
        std::vector<double> taps = _GetMPFfromAPFR(magnitude.data(), 4096);
        NormalizeFilterGain(taps.data(), taps.size(), 4096, 0.0);
        EXPECT_NEAR(taps[0], 4194304.0, 1e-3) << rate;
        for (size_t t = 1; t < taps.size(); ++t)
            ASSERT_NEAR(taps[t], 0.0, 1e-3) << rate << " tap " << t;
    }
}

} // namespace
