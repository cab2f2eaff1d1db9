#include "convolution/CPartition.h"

#include "core/FftwPlanner.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

template <typename T> void Zero(FftwBuffer<T>& buffer) {
    std::memset(static_cast<void*>(buffer.data()), 0, buffer.size() * sizeof(T));
}

} // namespace

CPartition::CPartition(int size, int channels, int delayOffset)
    : mSize(size), mTransformSize(2 * size), mChannels(channels), mDelayOffset(delayOffset) {
    if (size < 1 || channels < 1)
        mFailed = true;
}

CPartition::~CPartition() = default;

bool CPartition::AllocateResources() {
    if (mFailed)
        return false;
    const size_t bins = size_t(mSize) + 1;
    const size_t n = size_t(mTransformSize);
    const size_t channels = size_t(mChannels);
    try {
        mFilterSpectra.resize(channels);
        mForwardOutput = FftwBuffer<fftwf_complex>(bins);
        mProduct = FftwBuffer<fftwf_complex>(bins);
        mInverseOutput = FftwBuffer<float>(n);
        mInversePlan =
            FftwfPlan::ComplexToReal(mTransformSize, mProduct.data(), mInverseOutput.data(), FFTW_MEASURE);
        if (!mInversePlan)
            throw std::bad_alloc();
        Zero(mProduct); // measuring overwrites the arrays
        Zero(mInverseOutput);

        mInputBuffers.resize(channels);
        mForwardPlans.resize(channels);
        mOutputBuffers.resize(channels);
        mOutputPointers.resize(channels);
        mReadPositions.assign(channels, mDelayOffset);
        mChannelStarts.resize(channels);
        for (size_t c = 0; c < channels; ++c) {
            mOutputBuffers[c] = FftwBuffer<float>(n);
            mOutputPointers[c] = mOutputBuffers[c].data();
            mInputBuffers[c] = FftwBuffer<float>(n);
            mForwardPlans[c] = FftwfPlan::RealToComplex(mTransformSize, mInputBuffers[c].data(),
                                                        mForwardOutput.data(), FFTW_MEASURE);
            if (!mForwardPlans[c])
                throw std::bad_alloc();
            Zero(mInputBuffers[c]);
        }
        Zero(mForwardOutput);
    } catch (const std::bad_alloc&) {
        mFailed = true;
        return false;
    }
    return true;
}

bool CPartition::SetFilter(const float* taps, int channel) {
    if (mFailed || mFilterSpectra.empty() || channel < 0 || channel >= mChannels)
        return false;
    try {
        FftwBuffer<float> temporary{size_t(mTransformSize)};
        FftwBuffer<fftwf_complex> spectrum(size_t(mSize) + 1);
        const FftwfPlan plan =
            FftwfPlan::RealToComplex(mTransformSize, temporary.data(), spectrum.data(), FFTW_ESTIMATE);
        if (!plan)
            throw std::bad_alloc();
        std::copy_n(taps, mSize, temporary.data());
        plan.Execute();
        mFilterSpectra[size_t(channel)] = std::move(spectrum);
    } catch (const std::bad_alloc&) {
        mFailed = true;
        return false;
    }
    return true;
}

bool CPartition::Calculate(const float* const* input, int count) {
    return CalculateStrided(input, 1, count);
}

bool CPartition::Calculate(const float* interleaved, int totalCount) {
    if (mFailed || mChannelStarts.empty())
        return false;
    for (int c = 0; c < mChannels; ++c)
        mChannelStarts[size_t(c)] = interleaved + c;
    return CalculateStrided(mChannelStarts.data(), mChannels, totalCount / mChannels);
}

bool CPartition::CalculateStrided(const float* const* starts, int stride, int count) {
    if (mFailed || mInputBuffers.empty() || mFilterSpectra[0].empty() || count < 1 ||
        mWritePosition + count > mSize)
        return false;
    const int newPosition = mWritePosition + count == mSize ? 0 : mWritePosition + count;
    const FftwBuffer<fftwf_complex>& fallback = mFilterSpectra[0];
    for (int c = 0; c < mChannels; ++c) {
        float* destination = mInputBuffers[size_t(c)].data() + mWritePosition;
        const float* source = starts[c];
        for (int k = 0; k < count; ++k)
            destination[k] = source[size_t(k) * size_t(stride)];
        const FftwBuffer<fftwf_complex>& own = mFilterSpectra[size_t(c)];
        Convolve(mOutputBuffers[size_t(c)].data(), own.empty() ? fallback.data() : own.data(), c, count,
                 newPosition);
    }
    mWritePosition = newPosition;
    return true;
}

void CPartition::Convolve(float* output, const fftwf_complex* spectrum, int channel, int count,
                          int newPosition) {
    if (newPosition == 0) {
        mHasProduced = true;
        mForwardPlans[size_t(channel)].Execute();
        const fftwf_complex* x = mForwardOutput.data();
        fftwf_complex* product = mProduct.data();
        for (int k = 0; k <= mSize; ++k) {
            product[k][0] = x[k][0] * spectrum[k][0] - x[k][1] * spectrum[k][1];
            product[k][1] = x[k][0] * spectrum[k][1] + x[k][1] * spectrum[k][0];
        }
        mInversePlan.Execute();
        const float scale = float(mTransformSize);
        const float* inverse = mInverseOutput.data();
        for (int n = 0; n < mSize; ++n) {
            output[n] = inverse[n] / scale + output[mSize + n];
            output[mSize + n] = inverse[mSize + n] / scale;
        }
        Zero(mInputBuffers[size_t(channel)]);
    }
    if (mHasProduced && rSuccessor != nullptr) {
        const float* tail = rSuccessor->GetNextSmallestBlock(channel, count);
        for (int k = 0; k < count; ++k)
            output[newPosition + k] += tail[k];
    }
}

const float* CPartition::GetNextSmallestBlock(int channel, int count) {
    int& position = mReadPositions[size_t(channel)];
    const float* block = mOutputBuffers[size_t(channel)].data() + position;
    position = position + count >= mSize ? 0 : position + count;
    return block;
}

bool CPartition::SetNextPartition(CPartition* successor) {
    if (rSuccessor != nullptr)
        return false;
    rSuccessor = successor;
    return true;
}

void CPartition::Clear() {
    if (mFailed || mInputBuffers.empty())
        return;
    for (auto& buffer : mInputBuffers)
        Zero(buffer);
    for (auto& buffer : mOutputBuffers)
        Zero(buffer);
    Zero(mForwardOutput);
    Zero(mProduct);
    Zero(mInverseOutput);
    mWritePosition = 0;
    std::fill(mReadPositions.begin(), mReadPositions.end(), mDelayOffset);
    mHasProduced = false;
}
