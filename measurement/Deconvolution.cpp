#include "measurement/Deconvolution.h"
#include "core/SampleScales.h"

#include "core/FftwBuffer.h"
#include "measurement/AnalysisBasics.h"
#include "measurement/FftwPlan.h"

#include <algorithm>
#include <cmath>
#include <fftw3.h>

namespace {

constexpr double kInverseSweepScale = 1.19209303761637e-7;

bool Cancelled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

// spectrum[k] *= filter[k] over interleaved complex bins.
void MultiplySpectra(double* __restrict spectrum, const double* __restrict filter, size_t bins) {
    for (size_t k = 0; k < 2 * bins; k += 2) {
        const double re = spectrum[k];
        const double im = spectrum[k + 1];
        spectrum[k] = re * filter[k] - im * filter[k + 1];
        spectrum[k + 1] = re * filter[k + 1] + im * filter[k];
    }
}

// Overlap-add: the first half of the convolved block gets the carry, the
// second half becomes the next carry. Returns the first half's largest
// magnitude (NaN when it holds a value that is not finite).
double AddCarry(double* __restrict convolved, double* __restrict carry, size_t half) {
    double peak = 0.0;
    double nonFinite = 0.0; // stays 0 unless some value is infinite or NaN
    for (size_t j = 0; j < half; ++j) {
        const double value = convolved[j] + carry[j];
        convolved[j] = value;
        carry[j] = convolved[half + j];
        peak = std::max(peak, std::fabs(value));
        nonFinite += value * 0.0;
    }
    return peak + nonFinite;
}

// Overlap-add with in-place real-input transforms of twice the block length
// (in place keeps the working set small enough for the cache). The filter
// spectrum carries the inverse sweep's scale and the 1 / (2 * block) of the
// backward transform, so each block costs one multiply per bin.
class OverlapAdd {
public:
    OverlapAdd(const double* inverse, size_t blockLength)
        : mBlockLength(blockLength), mTransformLength(2 * blockLength), mBins(blockLength + 1),
          mFilter(mBins), mWork(2 * mBins), mCarry(blockLength) {
        const int n = static_cast<int>(mTransformLength);
        mForward = FftwPlan::RealToComplex(n, mWork.data(), Spectrum(), FFTW_ESTIMATE);
        mBackward = FftwPlan::ComplexToReal(n, Spectrum(), mWork.data(), FFTW_ESTIMATE);
        if (!mForward || !mBackward)
            return;
        std::copy(inverse, inverse + blockLength, mWork.data());
        mForward.Execute();
        const double scale = kInverseSweepScale / static_cast<double>(mTransformLength);
        for (size_t k = 0; k < mBins; ++k) {
            mFilter[k][0] = Spectrum()[k][0] * scale;
            mFilter[k][1] = Spectrum()[k][1] * scale;
        }
    }

    bool Valid() const { return mForward && mBackward; }

    // Convolves take input samples (the rest of the block is zero) and
    // appends blockLength finished output samples; the second half waits in
    // the carry. Returns the largest magnitude appended.
    double ProcessBlock(const double* input, size_t take, std::vector<double>& output) {
        std::copy(input, input + take, mWork.data());
        std::fill(mWork.data() + take, mWork.data() + mTransformLength, 0.0);
        mForward.Execute();
        MultiplySpectra(mWork.data(), reinterpret_cast<const double*>(mFilter.data()), mBins);
        mBackward.Execute();
        const double peak = AddCarry(mWork.data(), mCarry.data(), mBlockLength);
        output.insert(output.end(), mWork.data(), mWork.data() + mBlockLength);
        return peak;
    }

private:
    fftw_complex* Spectrum() { return reinterpret_cast<fftw_complex*>(mWork.data()); }

    size_t mBlockLength;              // samples per block, the inverse sweep's length
    size_t mTransformLength;          // 2 * block length
    size_t mBins;                     // bins of a real-input transform
    FftwBuffer<fftw_complex> mFilter; // scaled spectrum of the inverse sweep
    FftwBuffer<double> mWork;         // block, its spectrum, the convolved block, in turn
    FftwBuffer<double> mCarry;        // tail of the previous block
    FftwPlan mForward;
    FftwPlan mBackward;
};

// Brings the signal to a peak of 8388607 and truncates toward zero. Every
// scaled value lies within +-8388607, so the conversion through int32_t
// truncates exactly (and vectorises, unlike std::trunc on plain x86-64).
// Fails only for a peak too small to scale from.
bool ScaleToFullScaleIntegers(std::vector<double>& signal, double peak) {
    if (peak == 0.0)
        return true;
    const double factor = kInt24Max / peak;
    if (!std::isfinite(factor))
        return false;
    for (double& value : signal)
        value = static_cast<double>(static_cast<int32_t>(value * factor));
    return true;
}

} // namespace

std::vector<double> DeconvolveRecording(const double* inverse, size_t inverseLength, const double* recording,
                                        size_t n, int32_t& status, const std::atomic<bool>* cancel) {
    status = kStageOk;
    if (inverseLength >= n) {
        status = kStageInverseTooLong;
        return {};
    }
    if (inverseLength == 0)
        return {};

    OverlapAdd convolver(inverse, inverseLength);
    if (!convolver.Valid())
        return {};

    // A block is processed while at least inverseLength - 1 samples remain.
    const size_t blocks = (n + 1) / inverseLength;
    std::vector<double> deconvolved;
    deconvolved.reserve(blocks * inverseLength);
    double peak = 0.0;
    for (size_t block = 0; block < blocks; ++block) {
        if (Cancelled(cancel))
            return {};
        const size_t start = block * inverseLength;
        const size_t take = std::min(inverseLength, n - start);
        const double blockPeak = convolver.ProcessBlock(recording + start, take, deconvolved);
        if (std::isnan(blockPeak))
            return {}; // inputs that are not finite have no meaningful scale
        peak = std::max(peak, blockPeak);
    }
    if (Cancelled(cancel))
        return {};

    if (!ScaleToFullScaleIntegers(deconvolved, peak))
        return {};
    return deconvolved;
}
