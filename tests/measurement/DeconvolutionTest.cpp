#include "measurement/Deconvolution.h"
#include "measurement/AnalysisBasics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace {

std::vector<double> RandomSamples(size_t count, double amplitude, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> uniform(-amplitude, amplitude);
    std::vector<double> samples(count);
    for (double& s : samples)
        s = std::trunc(uniform(generator));
    return samples;
}

// Samples the block loop covers: blocks of blockLength while at least
// blockLength - 1 input samples remain, and none starting past the end.
size_t ProcessedLength(size_t n, size_t blockLength) {
    size_t c = 0;
    while (c <= n && std::min(blockLength, n - c) + 1 >= blockLength)
        c += blockLength;
    return c;
}

// Linear convolution of the scaled inverse with the recording, cut to length,
// brought to a peak of 8388607 (before truncation).
std::vector<long double> ReferenceDeconvolution(const std::vector<double>& inverse,
                                                const std::vector<double>& recording, size_t length) {
    std::vector<long double> out(length, 0.0L);
    for (size_t i = 0; i < length; ++i)
        for (size_t j = 0; j < inverse.size() && j <= i; ++j)
            if (i - j < recording.size())
                out[i] += static_cast<long double>(inverse[j]) * 1.19209303761637e-7L * recording[i - j];
    long double peak = 0.0L;
    for (long double v : out)
        peak = std::max(peak, std::fabs(v));
    if (peak > 0.0L)
        for (long double& v : out)
            v *= 8388607.0L / peak;
    return out;
}

TEST(DeconvolveRecording, EqualsTruncatedScaledLinearConvolution) {
    const struct {
        size_t n;
        size_t inverseLength;
    } cases[] = {
        {12, 4},    // whole blocks
        {11, 4},    // last block of inverseLength - 1 samples still processed: 12 values
        {10, 4},    // last two samples dropped with the tail: 8 values
        {5, 4},     // one block
        {6, 1},     // single-sample inverse: a block past the end is still taken
        {100, 7},   // odd sizes
        {257, 64},  // short last block dropped
        {1000, 33}, //
    };
    unsigned seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " inverse " << c.inverseLength);
        const std::vector<double> inverse = RandomSamples(c.inverseLength, 8388607.0, seed++);
        const std::vector<double> recording = RandomSamples(c.n, 8388607.0, seed++);
        int32_t status = -1;
        const std::vector<double> d =
            DeconvolveRecording(inverse.data(), inverse.size(), recording.data(), recording.size(), status);
        EXPECT_EQ(status, kStageOk);
        ASSERT_EQ(d.size(), ProcessedLength(c.n, c.inverseLength));
        const std::vector<long double> reference = ReferenceDeconvolution(inverse, recording, d.size());
        for (size_t i = 0; i < d.size(); ++i) {
            // Truncation may fall either way when the exact value is an integer.
            const double low = std::trunc(static_cast<double>(reference[i] - 1e-6L));
            const double high = std::trunc(static_cast<double>(reference[i] + 1e-6L));
            EXPECT_TRUE(d[i] == low || d[i] == high) << "at " << i << ": " << d[i] << " vs " << reference[i];
        }
    }
}

TEST(DeconvolveRecording, SilentRecordingStaysSilent) {
    const std::vector<double> inverse = RandomSamples(8, 1000.0, 7);
    const std::vector<double> recording(40, 0.0);
    int32_t status = -1;
    const std::vector<double> d = DeconvolveRecording(inverse.data(), 8, recording.data(), 40, status);
    EXPECT_EQ(status, kStageOk);
    ASSERT_EQ(d.size(), 40u);
    EXPECT_TRUE(std::all_of(d.begin(), d.end(), [](double v) { return v == 0.0; }));
}

TEST(DeconvolveRecording, InverseNotShorterThanRecordingIsRejected) {
    const std::vector<double> samples(8, 1.0);
    for (const size_t inverseLength : {4u, 5u, 8u}) {
        int32_t status = -1;
        EXPECT_TRUE(DeconvolveRecording(samples.data(), inverseLength, samples.data(), 4, status).empty());
        EXPECT_EQ(status, kStageInverseTooLong) << inverseLength;
    }
}

TEST(DeconvolveRecording, CancelFlagEndsWithoutResult) {
    const std::vector<double> inverse = RandomSamples(256, 8388607.0, 3);
    const std::vector<double> recording = RandomSamples(1 << 20, 8388607.0, 4);
    std::atomic<bool> cancel{true};
    int32_t status = -1;
    EXPECT_TRUE(DeconvolveRecording(inverse.data(), inverse.size(), recording.data(), recording.size(),
                                    status, &cancel)
                    .empty());
    EXPECT_EQ(status, kStageOk);

    // Raised while the blocks run: the 4096 blocks take far longer than the
    // request needs to arrive.
    cancel = false;
    std::vector<double> d(1, 0.0);
    std::thread worker([&] {
        d = DeconvolveRecording(inverse.data(), inverse.size(), recording.data(), recording.size(), status,
                                &cancel);
    });
    cancel = true;
    worker.join();
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(status, kStageOk);

    cancel = false;
    EXPECT_EQ(DeconvolveRecording(inverse.data(), inverse.size(), recording.data(), recording.size(), status,
                                  &cancel)
                  .size(),
              recording.size());
}

TEST(PeakABSValue, LargestMagnitudeAndItsFirstIndex) {
    const struct {
        std::vector<double> values;
        double peak;
        size_t index;
    } cases[] = {
        {{}, 0.0, 0},
        {{0.0, 0.0}, 0.0, 0},
        {{1.0, -3.0, 2.0, 3.0}, 3.0, 1},
        {{-0.5, 0.25}, 0.5, 0},
    };
    for (const auto& c : cases) {
        size_t index = 99;
        EXPECT_EQ(_PeakABSValue(c.values.data(), c.values.size(), &index), c.peak);
        EXPECT_EQ(index, c.index);
    }
}

} // namespace
