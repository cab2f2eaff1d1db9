#include "measurement/Spectra.h"

#include "core/FftwBuffer.h"
#include "measurement/AnalysisBasics.h"
#include "measurement/Deconvolution.h"
#include "measurement/FftwPlan.h"

#include <algorithm>
#include <cmath>
#include <fftw3.h>

namespace {

constexpr double kSegmentScale = 1.0 / kFullScale24;

// The periods the spectrum stages analyse: count periods whose windows start
// at skip + start + k * period.
struct PeriodLayout {
    int64_t skip = 0;
    int64_t start = 0;
    int64_t count = 0;
};

int32_t LocatePeriods(const double* deconvolved, size_t length, size_t period, uint32_t sampleRate,
                      uint32_t skipSeconds, bool doubleSkip, PeriodLayout& layout) {
    if (sampleRate == 0 || period == 0)
        return kStageNoImpulse;
    layout.skip = int64_t{skipSeconds} * sampleRate * (doubleSkip ? 2 : 1);
    const int64_t remaining = static_cast<int64_t>(length) - layout.skip;
    if (remaining / sampleRate < kMinAnalysableSeconds)
        return kStageTooShort;
    layout.start = _PutRows(deconvolved + layout.skip, static_cast<size_t>(remaining), period, sampleRate);
    if (layout.start < 0)
        return kStageNoImpulse;
    layout.count = (remaining - layout.start) / static_cast<int64_t>(period) - 1;
    return layout.count < 0 ? kStageNoImpulse : kStageOk;
}

// Sums power spectra of windowed 32768-sample segments of one signal.
class PowerSpectrumSum {
public:
    PowerSpectrumSum(const double* signal, size_t length, const double* window, size_t windowLength)
        : rSignal(signal), mLength(static_cast<int64_t>(length)), rWindow(window),
          mWindowLength(std::min(windowLength, kSpectrumTransformLength)), mSum(kSpectrumBins),
          mSegment(kSpectrumTransformLength), mSpectrum(kSpectrumBins) {
        mPlan = FftwPlan::RealToComplex(static_cast<int>(kSpectrumTransformLength), mSegment.data(),
                                        mSpectrum.data(), FFTW_ESTIMATE);
    }

    bool Valid() const { return static_cast<bool>(mPlan); }

    // Segment entry i is signal[first + i] weighted by window[i].
    void AddForward(int64_t first) {
        for (size_t i = 0; i < kSpectrumTransformLength; ++i)
            mSegment[i] = Weighted(first + static_cast<int64_t>(i), i);
        Accumulate();
    }

    // Segment entry 32767 - i is signal[last - i] weighted by window[i]: the
    // window runs backward from last.
    void AddBackward(int64_t last) {
        for (size_t i = 0; i < kSpectrumTransformLength; ++i)
            mSegment[kSpectrumTransformLength - 1 - i] = Weighted(last - static_cast<int64_t>(i), i);
        Accumulate();
    }

    std::vector<double> TakeSum() { return std::move(mSum); }

private:
    // Samples outside the signal count as silence, so odd periods or windows
    // never read past the ends.
    double Weighted(int64_t index, size_t windowIndex) const {
        if (index < 0 || index >= mLength)
            return 0.0;
        if (rWindow == nullptr)
            return rSignal[index] * kSegmentScale;
        if (windowIndex >= mWindowLength)
            return 0.0;
        return rSignal[index] * rWindow[windowIndex] * kSegmentScale;
    }

    void Accumulate() {
        mPlan.Execute();
        for (size_t k = 0; k < kSpectrumBins; ++k)
            mSum[k] += mSpectrum[k][0] * mSpectrum[k][0] + mSpectrum[k][1] * mSpectrum[k][1];
    }

    const double* rSignal;
    int64_t mLength;
    const double* rWindow; // null: no window
    size_t mWindowLength;  // window values used, at most one transform
    std::vector<double> mSum;
    FftwBuffer<double> mSegment;
    FftwBuffer<fftw_complex> mSpectrum;
    FftwPlan mPlan;
};

} // namespace

int64_t _PutRows(const double* signal, size_t length, size_t period, uint32_t sampleRate) {
    if (length == 0 || period == 0)
        return -1;
    size_t peak = 0;
    _PeakABSValue(signal, length - 1, &peak);
    const int64_t start = static_cast<int64_t>(peak) - sampleRate / 200;
    const int64_t p = static_cast<int64_t>(period);
    if (start < 0)
        return -1;
    // The train is periodic and settled after the skip, so a window in the
    // first period is as good as the same window one period later.
    if (start <= p)
        return start + p;
    if (start <= 2 * p)
        return start;
    return start - (start / p - 1) * p;
}

std::vector<double> ComputeAPFR(const double* window, size_t windowLength, const double* deconvolved,
                                size_t deconvolvedLength, uint32_t sampleRate, size_t period,
                                uint32_t skipSeconds, bool doubleSkip, int32_t& status) {
    PeriodLayout layout;
    status =
        LocatePeriods(deconvolved, deconvolvedLength, period, sampleRate, skipSeconds, doubleSkip, layout);
    if (status != kStageOk)
        return {};
    PowerSpectrumSum sum(deconvolved, deconvolvedLength, window, windowLength);
    if (!sum.Valid()) {
        status = kStageOk;
        return {};
    }
    const int64_t p = static_cast<int64_t>(period);
    for (int64_t k = 0; k < layout.count; ++k)
        sum.AddForward(layout.skip + layout.start + k * p);
    return sum.TakeSum();
}

std::vector<double> ComputeNoiseSpectrum(const double* deconvolved, size_t deconvolvedLength,
                                         const double* window, size_t windowLength, size_t period,
                                         uint32_t sampleRate, uint32_t skipSeconds, bool doubleSkip,
                                         double scale) {
    PeriodLayout layout;
    if (LocatePeriods(deconvolved, deconvolvedLength, period, sampleRate, skipSeconds, doubleSkip, layout) !=
        kStageOk)
        return {};
    PowerSpectrumSum sum(deconvolved, deconvolvedLength, window, windowLength);
    if (!sum.Valid())
        return {};
    const int64_t p = static_cast<int64_t>(period);
    for (int64_t k = 0; k < layout.count; ++k)
        sum.AddBackward(layout.skip + layout.start + (k + 1) * p);
    std::vector<double> noise = sum.TakeSum();
    for (double& value : noise)
        value = 10.0 * std::log10(scale * value);
    return noise;
}
