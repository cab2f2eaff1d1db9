// Checks the designed reference signals in resources/ against what the
// analysis needs from them, with a DFT and convolution of the test's own.

#include "control/FilterManager.h"
#include "core/ResourceFolder.h"
#include "core/SampleScales.h"
#include "tests/measurement/RadixTwoFft.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <string>
#include <vector>

using namespace roomfit::test;
using Complex = std::complex<double>;

namespace {

constexpr size_t kSweepPeriod = 16384;    // at 48000 Hz
constexpr size_t kAnalysisPeriod = 32768; // the same period at 96000 Hz
constexpr size_t kPreRoll = 480;          // 5 ms at 96000 Hz

double Db(double ratio) {
    return 20 * std::log10(ratio);
}

struct PcmFile {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bits = 0;
    std::vector<double> samples; // 24-bit values, all of them
};

// The file as it is on disk, read without the code under test.
PcmFile ReadReferenceFile(const std::string& name) {
    const WavBytes file = ReadFileBytes(std::filesystem::path(ResourceFolder()) / name);
    const WavBytes format = ChunkBody(file, "fmt ");
    const WavBytes data = ChunkBody(file, "data");
    PcmFile pcm;
    if (format.size() < 16)
        return pcm;
    pcm.formatTag = uint16_t(format[0] | format[1] << 8);
    pcm.channels = uint16_t(format[2] | format[3] << 8);
    pcm.rate = uint32_t(format[4] | format[5] << 8 | format[6] << 16 | uint32_t(format[7]) << 24);
    pcm.bits = uint16_t(format[14] | format[15] << 8);
    for (size_t i = 0; i + 3 <= data.size(); i += 3) {
        int32_t v = int32_t(data[i] | data[i + 1] << 8 | data[i + 2] << 16);
        pcm.samples.push_back(double(v >= 0x800000 ? v - 0x1000000 : v));
    }
    return pcm;
}

void ExpectMono24(const PcmFile& file, uint32_t rate) {
    EXPECT_EQ(file.formatTag, 1);
    EXPECT_EQ(file.channels, 1);
    EXPECT_EQ(file.bits, 24);
    EXPECT_EQ(file.rate, rate);
}

std::vector<double> Magnitudes(const std::vector<double>& signal) {
    std::vector<Complex> bins(signal.begin(), signal.end());
    RadixTwoFft(bins, false);
    std::vector<double> magnitudes(bins.size() / 2 + 1);
    for (size_t k = 0; k < magnitudes.size(); ++k)
        magnitudes[k] = std::abs(bins[k]);
    return magnitudes;
}

TEST(TestSweep, IsWholePeriodsOf16384SamplesThatLoopWithoutAClick) {
    const PcmFile ts = ReadReferenceFile("ts.wav");
    ExpectMono24(ts, 48000);
    const std::vector<double>& x = ts.samples;
    ASSERT_GE(x.size(), 2 * kSweepPeriod);
    EXPECT_EQ(x.size() % kSweepPeriod, 0u);

    size_t mismatches = 0;
    for (size_t i = kSweepPeriod; i < x.size(); ++i)
        mismatches += x[i] != x[i - kSweepPeriod];
    EXPECT_EQ(mismatches, 0u);

    // The seam where the player loops is no bigger a step than any inside the
    // signal, and playback from silence starts without a jump.
    double largestStep = 0.0;
    for (size_t i = 1; i < kSweepPeriod; ++i)
        largestStep = std::max(largestStep, std::abs(x[i] - x[i - 1]));
    EXPECT_LE(std::abs(x.front() - x.back()), largestStep);
    EXPECT_LE(std::abs(x.front()), 0.01 * kInt24Max);
}

TEST(TestSweep, PeaksAtMostOneDecibelBelowFullScale) {
    const std::vector<double> x = ReadReferenceFile("ts.wav").samples;
    ASSERT_FALSE(x.empty());
    double peak = 0.0;
    for (double v : x)
        peak = std::max(peak, std::abs(v));
    EXPECT_LE(Db(peak / kInt24Max), -1.0);
    EXPECT_GE(Db(peak / kInt24Max), -2.0) << "the sweep should use the range it has";
}

// Every bin from 10 Hz to 23 kHz carries the sweep: no bin sinks below its
// neighbours, and the whole band stays within the bass tilt of the design.
TEST(TestSweep, SpectrumHasNoHolesFrom10HzTo23kHz) {
    const std::vector<double> x = ReadReferenceFile("ts.wav").samples;
    ASSERT_GE(x.size(), kSweepPeriod);
    const std::vector<double> m = Magnitudes(std::vector<double>(x.begin(), x.begin() + kSweepPeriod));
    const double binWidth = 48000.0 / kSweepPeriod;
    const size_t first = size_t(std::ceil(10.0 / binWidth));
    const size_t last = size_t(23000.0 / binWidth);

    double lowest = INFINITY, highest = 0.0, sum = 0.0;
    for (size_t k = first; k <= last; ++k) {
        lowest = std::min(lowest, m[k]);
        highest = std::max(highest, m[k]);
        sum += m[k];
        double neighbours = 0.0;
        for (size_t j = k - 3; j <= k + 3; ++j)
            neighbours += j == k ? 0.0 : m[j];
        ASSERT_GE(Db(m[k] / (neighbours / 6)), -3.0) << "hole at " << double(k) * binWidth << " Hz";
    }
    EXPECT_LE(Db(highest / lowest), 21.0);
    EXPECT_LE(Db(m[0] / (sum / double(last - first + 1))), -80.0) << "the sweep has no DC";
}

TEST(InverseSweep, IsA96kHzMonoSignalShorterThanTheRecording) {
    ExpectMono24(ReadReferenceFile("tsi48.wav"), 96000);
    const RawAudioFileStruct tsi = FilterManager::tsi();
    EXPECT_GT(tsi.mNumSamples, 0u);
    EXPECT_LT(tsi.mNumSamples, 2u * 1440000u);
}

// The steady state of a linear convolution of the zero-stuffed looping sweep
// with the inverse as the loader hands it out: one impulse per period at 96 kHz.
TEST(InverseSweep, TurnsEachPeriodOfTheZeroStuffedSweepIntoOneCleanImpulse) {
    const std::vector<double> ts = ReadReferenceFile("ts.wav").samples;
    const std::vector<double> h = FilterManager::tsi().mData;
    ASSERT_GE(ts.size(), kSweepPeriod);
    ASSERT_FALSE(h.empty());

    const size_t periods = (h.size() + kAnalysisPeriod - 1) / kAnalysisPeriod + 2;
    size_t size = 1;
    while (size < periods * kAnalysisPeriod + h.size())
        size <<= 1;
    std::vector<Complex> input(size), filter(size);
    for (size_t i = 0; i < periods * kAnalysisPeriod; i += 2)
        input[i] = ts[(i / 2) % kSweepPeriod];
    std::copy(h.begin(), h.end(), filter.begin());
    RadixTwoFft(input, false);
    RadixTwoFft(filter, false);
    for (size_t k = 0; k < size; ++k)
        input[k] *= filter[k];
    RadixTwoFft(input, true);
    // Two periods past the filter's length: every output there saw the whole filter.
    std::vector<double> y(2 * kAnalysisPeriod);
    for (size_t i = 0; i < y.size(); ++i)
        y[i] = input[h.size() + i].real() / double(size);

    size_t peak = 0;
    for (size_t i = 0; i < kAnalysisPeriod; ++i)
        if (std::abs(y[i]) > std::abs(y[peak]))
            peak = i;
    EXPECT_GT(y[peak], 0.0) << "the impulse keeps the polarity of the sweep";
    EXPECT_NEAR(y[peak + kAnalysisPeriod], y[peak], 1e-6 * y[peak]) << "the next period has the same impulse";

    double sideLobe = 0.0;
    for (size_t i = 0; i < kAnalysisPeriod; ++i) {
        const size_t distance = std::min((i + kAnalysisPeriod - peak) % kAnalysisPeriod,
                                         (peak + kAnalysisPeriod - i) % kAnalysisPeriod);
        if (distance > 96) // beyond 1 ms
            sideLobe = std::max(sideLobe, std::abs(y[i]));
    }
    EXPECT_LE(Db(sideLobe / y[peak]), -60.0);

    const std::vector<double> m = Magnitudes(std::vector<double>(y.begin(), y.begin() + kAnalysisPeriod));
    const double binWidth = 96000.0 / kAnalysisPeriod;
    double passLow = INFINITY, passHigh = 0.0, image = 0.0;
    for (size_t k = 0; k < m.size(); ++k) {
        const double f = double(k) * binWidth;
        if (f >= 20.0 && f <= 20000.0) {
            passLow = std::min(passLow, m[k]);
            passHigh = std::max(passHigh, m[k]);
        }
        if (f >= 24000.0)
            image = std::max(image, m[k]);
    }
    EXPECT_LE(Db(passHigh / passLow), 0.1) << "flat from 20 Hz to 20 kHz";
    EXPECT_LE(Db(image / passLow), -60.0) << "images above 24 kHz";
}

TEST(TimeWindow, RisesOverThePreRollAndFallsToZeroBeforeMidPeriod) {
    ExpectMono24(ReadReferenceFile("050_40Hz.wav"), 96000);
    const std::vector<double> w = FilterManager::timeWindow().mData;
    ASSERT_GT(w.size(), kPreRoll);
    EXPECT_LE(w.size(), kAnalysisPeriod);
    const double top = *std::max_element(w.begin(), w.end());

    EXPECT_LE(w[0], 0.01 * top);
    for (size_t i = 1; i <= kPreRoll; ++i)
        ASSERT_GE(w[i], w[i - 1]) << "rising at " << i;
    EXPECT_EQ(w[kPreRoll], top) << "the impulse is weighed fully";
    for (size_t i = 0; i < w.size(); ++i) {
        ASSERT_GE(w[i], 0.0);
        if (i >= kAnalysisPeriod / 2) {
            ASSERT_EQ(w[i], 0.0) << "at " << i;
        }
    }
}

// A room's decay as the analysis' two windows see it: the response window
// forward from 5 ms before the impulse, the noise window backward from 5 ms
// before the next one. The decay is energy e^(-a t) (60 dB per reverberation
// time, folded over the periods), with no direct sound: the worst case.
TEST(TimeWindow, KeepsAReverberantDecayOutOfTheNoiseWindow) {
    const std::vector<double> w = FilterManager::timeWindow().mData;
    ASSERT_FALSE(w.empty());
    struct Case {
        double reverberationSeconds;
        double limitDb;
    };
    for (const Case c : {Case{0.3, -45.0}, Case{0.6, -25.0}}) {
        SCOPED_TRACE(c.reverberationSeconds);
        const double a = 6 * std::log(10.0) / (c.reverberationSeconds * 96000.0);
        auto energyAt = [&](double t) { // t: samples after the impulse, within one period
            return std::exp(-a * t) / (1 - std::exp(-a * double(kAnalysisPeriod)));
        };
        double response = 0.0, noise = 0.0;
        for (size_t i = 0; i < std::min(w.size(), kAnalysisPeriod); ++i) {
            const double t = double(i) - double(kPreRoll);
            response += w[i] * w[i] * energyAt(t >= 0 ? t : t + double(kAnalysisPeriod));
            noise += w[i] * w[i] * energyAt(double(kAnalysisPeriod - kPreRoll - i));
        }
        EXPECT_LE(10 * std::log10(noise / response), c.limitDb);
    }
}

} // namespace
