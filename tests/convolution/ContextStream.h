#pragma once

#include "convolution/CCalculationContext.h"
#include "tests/convolution/ConvolutionTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace roomfit::test {

// Feeds a context from one long input per channel and collects its output.
class ContextStream {
public:
    ContextStream(CCalculationContext& context, int channels, long length, unsigned seed)
        : mContext(context) {
        for (int c = 0; c < channels; ++c) {
            mInput.push_back(MakeNoise(int(length), seed + unsigned(c)));
            mOutput.emplace_back(size_t(length), 0.0f);
        }
    }

    bool Run(int count, bool bypass = false) {
        std::vector<const float*> in;
        std::vector<float*> out;
        for (size_t c = 0; c < mInput.size(); ++c) {
            in.push_back(mInput[c].data() + mPosition);
            out.push_back(mOutput[c].data() + mPosition);
        }
        const bool filtered = mContext.Calculate(in.data(), out.data(), count, bypass);
        mPosition += count;
        return filtered;
    }
    long Position() const { return mPosition; }
    long Length() const { return long(mInput[0].size()); }
    const std::vector<float>& Input(int c) const { return mInput[size_t(c)]; }
    const std::vector<float>& Output(int c) const { return mOutput[size_t(c)]; }

    // Output from start on is silent for `latency` samples, then the input from
    // start convolved with gains; checked at every stride-th sample up to end.
    void ExpectFilteredFrom(int c, long start, long end, const std::vector<double>& gains, int latency,
                            long stride = 1) const {
        const float* input = mInput[size_t(c)].data() + start;
        const long available = Length() - start;
        double peak = 0.0;
        for (float sample : mInput[size_t(c)])
            peak = std::max(peak, double(std::fabs(sample)));
        double gainSum = 0.0;
        for (double g : gains)
            gainSum += std::fabs(g);
        // Float transforms: errors grow with the filter's weight and the signal level.
        const double tolerance = 2e-6 * peak * gainSum + 1e-6;
        for (long n = start; n < end; n += (n - start < 2 * latency ? 1 : stride)) {
            const long j = n - start;
            const double expected = j < latency ? 0.0 : ConvolveAt(input, available, gains, j - latency);
            ASSERT_NEAR(mOutput[size_t(c)][size_t(n)], expected, tolerance)
                << "channel " << c << " sample " << n;
        }
    }

private:
    CCalculationContext& mContext;
    std::vector<std::vector<float>> mInput;
    std::vector<std::vector<float>> mOutput;
    long mPosition = 0;
};

// Hands filters of the 24-bit filter scale to a context, all at one rate unless given.
inline bool SetFilters(CCalculationContext& context, const std::vector<const std::vector<double>*>& filters,
                       std::vector<uint32_t> rates = {}) {
    std::vector<const double*> taps;
    std::vector<uint32_t> lengths;
    for (const auto* filter : filters) {
        taps.push_back(filter ? filter->data() : nullptr);
        lengths.push_back(filter ? uint32_t(filter->size()) : 0);
    }
    if (rates.empty())
        rates.assign(filters.size(), 48000);
    return context.SetFilters(taps.data(), lengths.data(), rates.data(), int(filters.size()));
}

} // namespace roomfit::test
