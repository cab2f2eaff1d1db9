/*
 * Runs one partition of a partitioned convolution: the constructor fixes the grain and buffer
 * sizes, AllocateResources builds the spectrum ring plus the head-only buffers and plans,
 * SetFilter stores the scaled segment spectra, and SetNextPartition links partitions into levels
 * and a chain. At the end of a hop, non-head partitions swap in the spectrum their predecessor
 * just dropped and add their products into the head's accumulators. The head transforms its window
 * into the newest ring slot, adds its own products and inverse-transforms the sum. The head's
 * mSumIsFresh flag tells the first contributor since the last inverse to overwrite rather than
 * add. The calls must come in this order: allocate, set filters, chain, then calculate.
 */
#include "convolution/CPartition.h"

#include "convolution/SpectrumMultiplyAdd.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Byte-wise zeroing; for float and fftwf_complex, all-zero bytes read as 0.0f.
template <typename T> void Zero(FftwBuffer<T>& buffer) {
    std::memset(static_cast<void*>(buffer.data()), 0, buffer.size() * sizeof(T));
}

template <typename T> void ZeroAll(std::vector<FftwBuffer<T>>& buffers) {
    for (auto& buffer : buffers)
        Zero(buffer);
}

// Larger partitions hop at four blocks once their taps start late enough
// (at 4s or beyond, i.e. a delay offset of 2s) to have their output ready in time.
int GrainFor(int size, int delayOffset, int blockSize) {
    // Example: s = 256, size 1024 and offset 512 give grain 1024; size 512 or offset 256 gives
    // grain 256.
    return size >= 4 * blockSize && delayOffset >= 2 * blockSize ? 4 * blockSize : blockSize;
}

} // namespace

CPartition::CPartition(int size, int channels, int delayOffset, int blockSize)
    : mSize(size), mBlockSize(blockSize > 0 ? blockSize : size), mChannels(channels),
      mDelayOffset(delayOffset) {
    // The grain must be known first, because the size must be a whole number of grains.
    mGrain = GrainFor(size, delayOffset, mBlockSize);
    // The failure is sticky: every later call tests mFailed and returns false.
    if (size < 1 || channels < 1 || mBlockSize < 1 || size % mGrain != 0) {
        mFailed = true;
        return;
    }
    mSegments = size / mGrain;
    // The window holds Q samples of history and Q new ones; the real-to-complex transform of 2Q
    // reals gives Q + 1 bins.
    mTransformSize = 2 * mGrain;
    mBins = mGrain + 1;
    // Padding (zero in every spectrum) lets the multiply-add run whole SIMD steps.
    mSlotStride = (mBins + 7) / 8 * 8;
}

CPartition::~CPartition() = default;

bool CPartition::AllocateResources() {
    if (mFailed)
        return false;
    const size_t channels = size_t(mChannels);
    try {
        mFilterSpectra.resize(channels);
        // Each channel gets mSegments pointers into mSlotStorage. Growing mSlotStorage moves its
        // buffers, but the noexcept move keeps each data pointer, so the stored pointers stay
        // valid.
        mRing.assign(channels, std::vector<fftwf_complex*>(size_t(mSegments)));
        for (size_t c = 0; c < channels; ++c)
            for (size_t a = 0; a < size_t(mSegments); ++a) {
                mSlotStorage.emplace_back(size_t(mSlotStride));
                mRing[c][a] = mSlotStorage.back().data();
            }
        mChannelStarts.resize(channels);
        // Until chained, every partition may turn out to head its level.
        if (!AllocateHeadResources())
            throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
        mFailed = true;
        return false;
    }
    return true;
}

bool CPartition::AllocateHeadResources() {
    const size_t channels = size_t(mChannels);
    mInputWindows.clear();
    mAccumulators.clear();
    mInverseOutputs.clear();
    mCarry.clear();
    for (size_t c = 0; c < channels; ++c) {
        mInputWindows.emplace_back(size_t(mTransformSize));
        mAccumulators.emplace_back(size_t(mSlotStride));
        mInverseOutputs.emplace_back(size_t(mTransformSize));
        mCarry.emplace_back(size_t(mBlockSize));
    }
    mOutputPointers.resize(channels);
    for (size_t c = 0; c < channels; ++c)
        mOutputPointers[c] = mInverseOutputs[c].data() + mGrain;
    mForwardPlan =
        FftwfPlan::RealToComplex(mTransformSize, mInputWindows[0].data(), mRing[0][0], FFTW_MEASURE);
    mInversePlan = FftwfPlan::ComplexToReal(mTransformSize, mAccumulators[0].data(),
                                            mInverseOutputs[0].data(), FFTW_MEASURE);
    if (!mForwardPlan || !mInversePlan)
        return false;
    // Measuring overwrites the arrays.
    Zero(mInputWindows[0]);
    Zero(mAccumulators[0]);
    Zero(mInverseOutputs[0]);
    std::memset(static_cast<void*>(mRing[0][0]), 0, size_t(mSlotStride) * sizeof(fftwf_complex));
    return true;
}

void CPartition::ReleaseHeadResources() {
    // A partition that joins a level uses its head's plans, windows, accumulators and outputs
    // instead.
    mForwardPlan = FftwfPlan();
    mInversePlan = FftwfPlan();
    mInputWindows.clear();
    mAccumulators.clear();
    mInverseOutputs.clear();
    mOutputPointers.clear();
}

bool CPartition::SetFilter(const float* taps, int channel) {
    if (mFailed || mFilterSpectra.empty() || channel < 0 || channel >= mChannels)
        return false;
    try {
        FftwBuffer<float> temporary{size_t(mTransformSize)};
        FftwBuffer<fftwf_complex> spectrum{size_t(mBins)};
        // Built in temporaries, so a failure leaves the channel's previous spectra in place.
        FftwBuffer<fftwf_complex> segments{size_t(mSegments) * size_t(mSlotStride)};
        const FftwfPlan plan =
            FftwfPlan::RealToComplex(mTransformSize, temporary.data(), spectrum.data(), FFTW_ESTIMATE);
        if (!plan)
            throw std::bad_alloc();
        // The inverse transforms are not normalised; the filter carries the 1/2Q.
        const float scale = 1.0f / float(mTransformSize);
        for (int a = 0; a < mSegments; ++a) {
            std::fill(temporary.begin(), temporary.end(), 0.0f);
            // Segment a is taps a*Q .. a*Q+Q-1 followed by Q zeros, so taps must hold P floats.
            std::copy_n(taps + size_t(a) * size_t(mGrain), mGrain, temporary.data());
            plan.Execute();
            fftwf_complex* segment = segments.data() + size_t(a) * size_t(mSlotStride);
            // Bins from mBins up to the stride stay zero from the allocation, as the padded
            // multiply-add needs.
            for (int k = 0; k < mBins; ++k) {
                segment[k][0] = spectrum[size_t(k)][0] * scale;
                segment[k][1] = spectrum[size_t(k)][1] * scale;
            }
        }
        mFilterSpectra[size_t(channel)] = std::move(segments);
    } catch (const std::bad_alloc&) {
        mFailed = true;
        return false;
    }
    return true;
}

bool CPartition::SetNextPartition(CPartition* successor) {
    // A successor must match the block size and the channel count, and a link once set is never
    // replaced.
    if (rSuccessor != nullptr || successor == nullptr || successor->mBlockSize != mBlockSize ||
        successor->mChannels != mChannels)
        return false;
    rSuccessor = successor;
    successor->rPredecessor = this;
    successor->rChainHead = rChainHead;
    // Only the chain head collects the carry.
    successor->mCarry.clear();
    // With the same grain, the successor joins the predecessor's level.
    if (successor->mGrain == mGrain) {
        successor->rLevelHead = rLevelHead;
        successor->ReleaseHeadResources();
    } else {
        // With a different grain, the successor stays its own level head (rLevelHead starts as
        // itself) and keeps its head resources.
        rChainHead->mHasLaterLevels = true;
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
    // Exactly s samples per call; channel 0's filter must be set, because other channels fall back
    // to it.
    if (mFailed || mRing.empty() || mFilterSpectra[0].empty() || count != mBlockSize)
        return false;
    if (IsLevelHead()) {
        Transform(starts, stride);
    } else if (++mHopFill == mGrain / mBlockSize) {
        mHopFill = 0;
        for (int c = 0; c < mChannels; ++c)
            TakeSpectrumFromPredecessor(c);
        mNewest = (mNewest + mSegments - 1) % mSegments; // what came in is the newest
        // Reads the head's flag and clears it, so only the first contributor since the last
        // inverse overwrites the sum.
        const bool fresh = std::exchange(rLevelHead->mSumIsFresh, false);
        for (int c = 0; c < mChannels; ++c)
            MultiplyAddSegments(c, fresh);
    }
    return true;
}

// Gathers the block; at the end of a hop transforms the window, adds this
// partition's products to the level's sum and turns the sum into the level's output.
void CPartition::Transform(const float* const* starts, int stride) {
    const size_t s = size_t(mBlockSize);
    const size_t q = size_t(mGrain);
    for (size_t c = 0; c < size_t(mChannels); ++c) {
        // Each block lands in the second half at hopFill * s; the first half holds the previous
        // hop's input.
        float* destination = mInputWindows[c].data() + q + size_t(mHopFill) * s;
        const float* source = starts[c];
        if (stride == 1) {
            std::copy_n(source, s, destination);
            continue;
        }
        for (size_t k = 0; k < s; ++k)
            destination[k] = source[k * size_t(stride)];
    }
    if (++mHopFill == mGrain / mBlockSize) {
        mHopFill = 0;
        mNewest = (mNewest + mSegments - 1) % mSegments;
        // True when no successor has added anything since the last inverse, so the head's first
        // product overwrites the sum.
        const bool fresh = mSumIsFresh;
        for (size_t c = 0; c < size_t(mChannels); ++c) {
            float* window = mInputWindows[c].data();
            fftwf_execute_dft_r2c(mForwardPlan.get(), window, mRing[c][size_t(mNewest)]);
            std::copy_n(window + q, q, window); // overlap-save: this hop's input is the next one's history
            MultiplyAddSegments(int(c), fresh);
            // The second half of the inverse is this hop's output (overlap-save).
            fftwf_execute_dft_c2r(mInversePlan.get(), mAccumulators[c].data(), mInverseOutputs[c].data());
        }
        mSumIsFresh = true; // the inverse transforms overwrote the sums
    }
    // At grain 4s: the hop ends at some block and slice is 0; the next three blocks take slices s,
    // 2s and 3s of the same inverse output.
    const size_t slice = size_t(mHopFill) * s;
    for (size_t c = 0; c < size_t(mChannels); ++c) {
        float* carry = rChainHead->mCarry[c].data();
        float* output = mOutputPointers[c];
        if (rChainHead == this) {
            // Without later levels the carry is never filled, so the inverse output is used as it
            // is for every channel.
            if (!mHasLaterLevels)
                break;
            // Partition 0: its own result plus what the later levels prepared for this block.
            for (size_t k = 0; k < s; ++k)
                output[k] += carry[k];
            std::fill_n(carry, s, 0.0f);
        } else {
            // The other level heads add s samples of their hop's output to partition 0's carry,
            // which partition 0 adds to its own output in the next block.
            for (size_t k = 0; k < s; ++k)
                carry[k] += output[slice + k];
        }
    }
}

fftwf_complex*& CPartition::OldestSlot(int channel) {
    // A reference, so the swap exchanges the ring entries themselves.
    return mRing[size_t(channel)][size_t((mNewest + mSegments - 1) % mSegments)];
}

// The spectrum that just left the predecessor's range enters this one's as its
// newest; the buffer of this one's oldest goes back for reuse.
void CPartition::TakeSpectrumFromPredecessor(int channel) {
    // Partitions run from the last down, so each one takes its predecessor's oldest spectrum
    // before the predecessor takes from its own. The buffers only circulate between partitions and
    // are never copied.
    std::swap(OldestSlot(channel), rPredecessor->OldestSlot(channel));
}

void CPartition::MultiplyAddSegments(int channel, bool fresh) {
    // A stretch of bins at a time through all segments, so that stretch of the sum stays in the cache.
    constexpr int kStretch = 256;
    fftwf_complex* sum = rLevelHead->mAccumulators[size_t(channel)].data();
    const std::vector<fftwf_complex*>& ring = mRing[size_t(channel)];
    // Example: a stride of 264 gives one stretch of 256 bins and one of 8.
    for (int from = 0; from < mSlotStride; from += kStretch) {
        const int bins = std::min(kStretch, mSlotStride - from);
        for (int a = 0; a < mSegments; ++a) {
            const fftwf_complex* x = ring[size_t((mNewest + a) % mSegments)] + from;
            const fftwf_complex* h = FilterSegment(channel, a) + from;
            // The overwrite happens once per stretch, at segment 0, so every bin of the sum is
            // overwritten exactly once.
            if (fresh && a == 0)
                MultiplySpectrum(x, h, sum + from, bins);
            else
                MultiplyAddSpectrum(x, h, sum + from, bins);
        }
    }
}

const fftwf_complex* CPartition::FilterSegment(int channel, int segment) const {
    const FftwBuffer<fftwf_complex>& own = mFilterSpectra[size_t(channel)];
    // A channel whose filter was never set uses channel 0's spectra.
    const FftwBuffer<fftwf_complex>& spectra = own.empty() ? mFilterSpectra[0] : own;
    return spectra.data() + size_t(segment) * size_t(mSlotStride);
}

void CPartition::Clear() {
    if (mFailed || mRing.empty())
        return;
    // Zeroes the spectra this partition owns; after the swaps these can sit in other partitions'
    // rings, so all slots are zero only once every partition of the level is cleared. Filter
    // spectra are kept.
    ZeroAll(mSlotStorage);
    ZeroAll(mInputWindows);
    ZeroAll(mAccumulators);
    ZeroAll(mInverseOutputs);
    ZeroAll(mCarry);
    mHopFill = 0;
    mSumIsFresh = true;
}
