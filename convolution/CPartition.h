#pragma once

#include "convolution/FftwfPlan.h"
#include "core/FftwBuffer.h"

#include <fftw3.h>
#include <vector>

// One partition of a partitioned FIR convolution: P taps per channel, held as
// the spectra of segments of Q taps (its grain). A chain of partitions (built
// by CPartitionFactory) is driven one block of s samples at a time, partition
// 0 first and then the others from the last down to 1; partition 0's output
// is then that block of the whole convolution (no delay beyond the block).
//
// Partitions of a chain with the same grain form a level that shares one
// forward transform per hop of Q samples (overlap-save; the spectra form a
// frequency-domain delay line whose buffers move from partition to partition
// by pointer) and one inverse transform of the summed products. A partition
// uses the grain s and hops every block, unless it holds at least 4s taps and
// its delay offset (half the tap where it starts) is 2s or more: then its
// output is not needed before a hop of 4s is complete, so it uses the grain
// 4s, and its level's output is added into partition 0's next blocks. The
// first partition of a level (its head) transforms; the others only multiply
// and add. Fewer, larger transforms for the long tail, one shared transform
// pair per hop: this is what makes long filters cheap. The timing relies on
// the factory's layout, where every partition after the first starts at the
// tap equal to its size.
//
// Threads: construction, AllocateResources, SetFilter, chaining and
// destruction (which plan or free) run on a control thread; Calculate and
// Clear only execute existing plans and touch existing buffers. One thread
// uses a chain at a time.
class CPartition {
public:
    // blockSize: s, the samples of every Calculate; a lone partition uses its size.
    CPartition(int size, int channels, int delayOffset, int blockSize = 0);
    virtual ~CPartition();
    CPartition(const CPartition&) = delete;
    CPartition& operator=(const CPartition&) = delete;

    bool AllocateResources();
    // taps: P floats for one channel.
    bool SetFilter(const float* taps, int channel);
    // input: one pointer per channel, count = s samples each.
    bool Calculate(const float* const* input, int count);
    // input: s interleaved frames (totalCount = s * channels).
    bool Calculate(const float* interleaved, int totalCount);

    // Partition 0's result of the last block, s samples per channel.
    float* const* GetCalculatedData() const { return mOutputPointers.data(); }
    // False if a successor was already set (it is not replaced) or the chain cannot take it.
    bool SetNextPartition(CPartition* successor);
    void SetLast(bool last) { mLast = last; }
    bool IsLast() const { return mLast; }
    int GetLength() const { return mSize; }
    int GetDelayOffset() const { return mDelayOffset; } // where its output starts within the chain
    // Back to the state right after the filters were loaded.
    void Clear();

private:
    bool CalculateStrided(const float* const* starts, int stride, int count);
    bool IsLevelHead() const { return rLevelHead == this; }
    bool AllocateHeadResources();
    void ReleaseHeadResources();
    // The ring slot of the oldest spectrum, which the next partition of the level takes over.
    fftwf_complex*& OldestSlot(int channel);
    void TakeSpectrumFromPredecessor(int channel);
    // fresh: the level's sum holds nothing yet, so the first product overwrites it.
    void MultiplyAddSegments(int channel, bool fresh);
    void Transform(const float* const* starts, int stride);
    const fftwf_complex* FilterSegment(int channel, int segment) const;

    int mSize = 0;          // P: taps held
    int mBlockSize = 0;     // s: samples per Calculate
    int mGrain = 0;         // Q: segment length and hop of this partition's level
    int mSegments = 0;      // P / Q
    int mTransformSize = 0; // 2Q
    int mBins = 0;          // Q + 1
    int mSlotStride = 0;    // bins rounded up to whole SIMD steps and alignment; the padding stays zero
    int mChannels = 0;      // C
    bool mFailed = false;   // an allocation or plan failed
    int mHopFill = 0;       // blocks of the current hop already taken, 0 .. Q/s - 1
    int mNewest = 0;        // ring index of the newest spectrum

    std::vector<FftwBuffer<fftwf_complex>>
        mFilterSpectra; // per channel: segments x stride, scaled by 1/2Q; empty: channel 0's
    std::vector<FftwBuffer<fftwf_complex>>
        mSlotStorage; // spectra this partition brought to the level's delay line
    std::vector<std::vector<fftwf_complex*>>
        mRing; // per channel: segment a uses mRing[(mNewest + a) % segments]

    // Level head only.
    std::vector<FftwBuffer<float>> mInputWindows; // per channel 2Q: previous hop's input, then this hop's
    std::vector<FftwBuffer<fftwf_complex>> mAccumulators; // per channel: summed products for the next inverse
    bool mSumIsFresh = true;                              // the sums hold nothing since the last inverse
    FftwfPlan mForwardPlan;                               // window -> spectrum slot
    FftwfPlan mInversePlan;                               // accumulator -> inverse output
    std::vector<FftwBuffer<float>>
        mInverseOutputs;                 // per channel 2Q; the second half is the level's output of this hop
    std::vector<float*> mOutputPointers; // that second half, per channel
    // Chain head only: later levels' output for the next block, s per channel.
    std::vector<FftwBuffer<float>> mCarry;
    bool mHasLaterLevels = false; // some partition of the chain hops at a larger grain

    std::vector<const float*> mChannelStarts; // scratch for the interleaved Calculate
    CPartition* rSuccessor = nullptr;         // next larger partition
    CPartition* rPredecessor = nullptr;       // previous partition
    CPartition* rLevelHead = this;            // the partition that transforms for this level
    CPartition* rChainHead = this;            // partition 0
    bool mLast = false;                       // last partition of its chain
    int mDelayOffset = 0; // where the level's output starts within the chain (kept for the layout)
};
