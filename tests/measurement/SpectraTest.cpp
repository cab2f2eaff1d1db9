#include "measurement/Spectra.h"
#include "measurement/AnalysisBasics.h"
#include "measurement/Deconvolution.h"
#include "tests/measurement/DirectDft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

constexpr size_t kPeriod = 32768;
constexpr uint32_t kRate = 96000;
constexpr size_t kSkip = 3 * kRate;
constexpr size_t kPeakOffset = 480; // the impulse peaks 5 ms after its window starts
constexpr double kScale24 = 8388607.0;

// One period of a deconvolved train: an impulse response peaking at 480, a
// silent middle, and a faint tail where the noise window looks.
std::vector<double> MakePeriod(unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> loud(-3.0e6, 3.0e6);
    std::uniform_real_distribution<double> faint(-2.0e3, 2.0e3);
    std::vector<double> period(kPeriod, 0.0);
    for (size_t i = 0; i < 600; ++i)
        period[i] = std::trunc(loud(generator));
    period[kPeakOffset] = kScale24;
    for (size_t i = kPeriod - 2000; i < kPeriod; ++i)
        period[i] = std::trunc(faint(generator));
    return period;
}

// A train whose impulses start at skip + firstStart + j * period for every j.
std::vector<double> MakeTrain(const std::vector<double>& period, size_t length, size_t firstStart) {
    std::vector<double> train(length);
    const size_t origin = kSkip + firstStart;
    for (size_t t = 0; t < length; ++t)
        train[t] = period[(t + kPeriod - origin % kPeriod) % kPeriod];
    return train;
}

std::vector<double> MakeWindow(size_t length) {
    std::mt19937 generator(11);
    std::uniform_real_distribution<double> uniform(0.0, kScale24);
    std::vector<double> window(length);
    for (double& w : window)
        w = std::trunc(uniform(generator));
    return window;
}

double MaxOf(const std::vector<double>& values) {
    return *std::max_element(values.begin(), values.end());
}

TEST(Spectra, SumOfPeriodPowerSpectraMatchesDirectDft) {
    const std::vector<double> period = MakePeriod(5);
    const std::vector<double> window = MakeWindow(1024);
    const size_t length = kSkip + 6 * kPeriod + 1234; // 2 s after the skip
    const double scale = 2.5;

    // The window is the same in every period, so the sum is K times one
    // period's: the response window starts at the impulse.
    std::vector<size_t> responsePositions;
    std::vector<double> responseValues;
    for (size_t i = 0; i < window.size(); ++i) {
        responsePositions.push_back(i);
        responseValues.push_back(window[i] * period[i] / kScale24);
    }
    const roomfit::test::DirectDft dft(kSpectrumTransformLength);
    std::vector<double> responsePower(kSpectrumBins);
    for (size_t k = 0; k < kSpectrumBins; ++k)
        responsePower[k] = std::norm(dft.Bin(k, responsePositions, responseValues));

    const struct {
        size_t firstStart; // window start of the first impulse after the skip
        int periods;       // periods analysed: floor((R - s) / P) - 1 with s moved to P ... 2P
    } cases[] = {
        {100, 4},   // s = 100 lies in the first period, analysed from P + 100
        {20000, 3}, // s = P + 20000
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstStart);
        const std::vector<double> train = MakeTrain(period, length, c.firstStart);
        int32_t status = -1;
        const std::vector<double> response = ComputeAPFR(window.data(), window.size(), train.data(),
                                                         train.size(), kRate, kPeriod, 3, false, status);
        ASSERT_EQ(status, kStageOk);
        ASSERT_EQ(response.size(), kSpectrumBins);
        // A train that repeats exactly holds no noise at all: every period
        // cancels against the one before it.
        const std::vector<double> noise =
            ComputeNoiseSpectrum(train.data(), train.size(), window.data(), window.size(), kPeriod, kRate, 3,
                                 false, scale, nullptr, 0);
        ASSERT_EQ(noise.size(), kSpectrumBins);

        const double responseTolerance = 1e-9 * c.periods * MaxOf(responsePower);
        for (size_t k = 0; k < kSpectrumBins; ++k) {
            ASSERT_NEAR(response[k], c.periods * responsePower[k], responseTolerance) << "bin " << k;
            ASSERT_TRUE(std::isinf(noise[k]) && noise[k] < 0) << "bin " << k << ": " << noise[k];
        }
    }
}

TEST(Spectra, TooShortOrSilentSignalsGiveNoSpectrum) {
    const std::vector<double> window = MakeWindow(1024);
    const struct {
        const char* what;
        std::vector<double> signal;
        int32_t status;
    } cases[] = {
        {"under 2 s after the skip", MakeTrain(MakePeriod(2), kSkip + 2 * kRate - 1, 100), kStageTooShort},
        {"shorter than the skip", std::vector<double>(kSkip / 2, 1.0), kStageTooShort},
        {"silent after the skip", std::vector<double>(kSkip + 4 * kRate, 0.0), kStageNoImpulse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t status = -1;
        EXPECT_TRUE(ComputeAPFR(window.data(), window.size(), c.signal.data(), c.signal.size(), kRate,
                                kPeriod, 3, false, status)
                        .empty());
        EXPECT_EQ(status, c.status);
        EXPECT_TRUE(ComputeNoiseSpectrum(c.signal.data(), c.signal.size(), window.data(), window.size(),
                                         kPeriod, kRate, 3, false, 1.0, nullptr, 0)
                        .empty());
    }
}

TEST(Spectra, NoiseIsTheDifferenceOfEachSegmentFromTheOneBefore) {
    // A periodic train plus noise that differs from period to period: the
    // estimate is the power of each backward segment minus the same segment
    // one period earlier, divided by sqrt 2, summed over K - 1 periods and
    // scaled by K / (K - 1). Without an inverse sweep nothing is shared.
    const std::vector<double> window = MakeWindow(1024);
    const size_t length = kSkip + 6 * kPeriod + 1234;
    const size_t firstStart = 100; // analysed from P + 100: four periods
    const int periods = 4;
    const double scale = 0.5;
    std::vector<double> train = MakeTrain(MakePeriod(5), length, firstStart);
    std::mt19937 generator(3);
    std::uniform_real_distribution<double> noise(-500.0, 500.0);
    for (double& v : train)
        v = std::trunc(v + noise(generator));

    const roomfit::test::DirectDft dft(kSpectrumTransformLength);
    std::vector<double> expected(kSpectrumBins, 0.0);
    for (int k = 1; k < periods; ++k) {
        const size_t next = kSkip + firstStart + kPeriod + size_t(k + 1) * kPeriod;
        std::vector<size_t> positions;
        std::vector<double> values;
        for (size_t i = 0; i < window.size(); ++i) {
            positions.push_back(kSpectrumTransformLength - 1 - i);
            values.push_back(window[i] * (train[next - i] - train[next - kPeriod - i]) / std::sqrt(2.0) /
                             kScale24);
        }
        for (size_t bin = 0; bin < kSpectrumBins; ++bin)
            expected[bin] += std::norm(dft.Bin(bin, positions, values));
    }
    const std::vector<double> estimate =
        ComputeNoiseSpectrum(train.data(), train.size(), window.data(), window.size(), kPeriod, kRate, 3,
                             false, scale, nullptr, 0);
    ASSERT_EQ(estimate.size(), kSpectrumBins);
    for (size_t bin = 0; bin < kSpectrumBins; ++bin)
        ASSERT_NEAR(estimate[bin], 10.0 * std::log10(scale * periods / (periods - 1) * expected[bin]), 1e-6)
            << "bin " << bin;
}

// A train of band-limited impulses (below a quarter of the rate, as after the
// deconvolution) that drift by a given number of samples per period.
std::vector<double> DriftingTrain(double drift, size_t length) {
    std::vector<double> train(length, 0.0);
    for (double centre = kSkip + 5000.25; centre + 64 < double(length); centre += double(kPeriod) + drift)
        for (long n = long(centre) - 60; n <= long(centre) + 60; ++n) {
            const double x = (double(n) - centre) / 2.0;
            const double pulse = x == 0.0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
            train[size_t(n)] += kScale24 * pulse * (0.5 + 0.5 * std::cos(M_PI * (double(n) - centre) / 61.0));
        }
    return train;
}

TEST(Spectra, PeriodDriftIsMeasuredToAFractionOfASample) {
    const size_t length = kSkip + 20 * kPeriod;
    for (double drift : {0.0, 3.277, -3.277, 0.4, -0.05}) {
        SCOPED_TRACE(drift);
        const std::vector<double> train = DriftingTrain(drift, length);
        EXPECT_NEAR(MeasurePeriodDrift(train.data(), train.size(), kPeriod, kRate, 3, false), drift, 2e-3);
    }
}

TEST(Spectra, DriftingTrainCancelsOnceDelayed) {
    // 100 ppm of clock drift: without the delay the difference keeps the
    // impulses, at the level of the response itself.
    const std::vector<double> window(14338, kScale24);
    const size_t length = kSkip + 20 * kPeriod;
    const std::vector<double> train = DriftingTrain(3.277, length);
    int32_t status = -1;
    const std::vector<double> response = ComputeAPFR(window.data(), window.size(), train.data(), train.size(),
                                                     kRate, kPeriod, 3, false, status);
    const std::vector<double> noise = ComputeNoiseSpectrum(
        train.data(), train.size(), window.data(), window.size(), kPeriod, kRate, 3, false, 1.0, nullptr, 0);
    ASSERT_EQ(noise.size(), kSpectrumBins);
    for (size_t bin = 10; bin < kSpectrumBins / 2 - 2000; ++bin)
        ASSERT_LT(noise[bin] - 10.0 * std::log10(response[bin]), -60.0) << "bin " << bin;
}

TEST(PutRows, WindowStartMovesIntoTheSecondPeriod) {
    constexpr int64_t p = 1000;
    constexpr uint32_t rate = 96000; // 480 samples of pre-roll
    const struct {
        int64_t peak;
        int64_t start;
    } cases[] = {
        {479, -1},                    // window would start before the signal
        {480, p},                     // s = 0 moved one period on
        {480 + p / 2, 3 * p / 2},     // s = 0.5 P moved to 1.5 P
        {480 + p, 2 * p},             // s = P moved to 2 P
        {480 + p + 1, p + 1},         // s just above P stays
        {480 + 2 * p, 2 * p},         // s = 2 P stays
        {480 + 7 * p / 2, 3 * p / 2}, // s = 3.5 P moved to 1.5 P
        {480 + 3 * p, p},             // s = 3 P moved to P
    };
    for (const auto& c : cases) {
        std::vector<double> signal(10 * p, 1.0);
        signal[static_cast<size_t>(c.peak)] = -5.0;
        EXPECT_EQ(_PutRows(signal.data(), signal.size(), p, rate), c.start) << "peak at " << c.peak;
    }
}

TEST(PutRows, PeakInTheLastValueIsNotSeen) {
    std::vector<double> signal(4000, 1.0);
    signal[2000] = 3.0;
    signal[3999] = 9.0;
    EXPECT_EQ(_PutRows(signal.data(), signal.size(), 1000, 96000), 2000 - 480);
}

} // namespace
