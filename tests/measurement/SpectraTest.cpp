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

    // Both windows are the same in every period, so the sums are K times one
    // period: the response window starts at the impulse, the noise window
    // runs backward from the next impulse.
    std::vector<size_t> responsePositions, noisePositions;
    std::vector<double> responseValues, noiseValues;
    for (size_t i = 0; i < window.size(); ++i) {
        responsePositions.push_back(i);
        responseValues.push_back(window[i] * period[i] / kScale24);
        noisePositions.push_back(kSpectrumTransformLength - 1 - i);
        noiseValues.push_back(window[i] * period[(kPeriod - i) % kPeriod] / kScale24);
    }
    const roomfit::test::DirectDft dft(kSpectrumTransformLength);
    std::vector<double> responsePower(kSpectrumBins), noisePower(kSpectrumBins);
    for (size_t k = 0; k < kSpectrumBins; ++k) {
        responsePower[k] = std::norm(dft.Bin(k, responsePositions, responseValues));
        noisePower[k] = std::norm(dft.Bin(k, noisePositions, noiseValues));
    }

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
        const std::vector<double> noise = ComputeNoiseSpectrum(
            train.data(), train.size(), window.data(), window.size(), kPeriod, kRate, 3, false, scale);
        ASSERT_EQ(noise.size(), kSpectrumBins);

        const double responseTolerance = 1e-9 * c.periods * MaxOf(responsePower);
        const double noiseTolerance = 1e-9 * scale * c.periods * MaxOf(noisePower);
        for (size_t k = 0; k < kSpectrumBins; ++k) {
            ASSERT_NEAR(response[k], c.periods * responsePower[k], responseTolerance) << "bin " << k;
            ASSERT_NEAR(std::pow(10.0, noise[k] / 10.0), scale * c.periods * noisePower[k], noiseTolerance)
                << "bin " << k;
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
                                         kPeriod, kRate, 3, false, 1.0)
                        .empty());
    }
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
