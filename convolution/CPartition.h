#pragma once

#include "convolution/FftwfPlan.h"
#include "core/FftwBuffer.h"

#include <fftw3.h>
#include <vector>

// One partition of a partitioned FIR convolution: P taps per channel held as
// a spectrum, convolved by FFT overlap-add at transform size 2P. It adds its
// successor's output into its own, so a chain of growing partitions driven as
// CCalculationContext::CalculatePartition does yields the whole convolution
// at the output of partition 0.
//
// Threads: construction, AllocateResources, SetFilter, chaining and
// destruction (which plan or free) run on a control thread; Calculate and
// Clear only execute existing plans and touch existing buffers. One thread
// uses a partition at a time.
class CPartition {
public:
    CPartition(int size, int channels, int delayOffset);
    virtual ~CPartition();
    CPartition(const CPartition&) = delete;
    CPartition& operator=(const CPartition&) = delete;

    bool AllocateResources();
    // taps: P floats for one channel.
    bool SetFilter(const float* taps, int channel);
    // input: one pointer per channel; count samples each (count divides P).
    bool Calculate(const float* const* input, int count);
    // input: count / channels interleaved frames.
    bool Calculate(const float* interleaved, int totalCount);

    // The output buffers, one per channel; samples 0 .. P-1 are the current result.
    float* const* GetCalculatedData() const { return mOutputPointers.data(); }
    // Pointer into a channel's output at its read position; the position moves on by count.
    const float* GetNextSmallestBlock(int channel, int count);
    bool SetNextPartition(CPartition* successor);
    void SetLast(bool last) { mLast = last; }
    bool IsLast() const { return mLast; }
    int GetLength() const { return mSize; }
    // Back to the state right after the filters were loaded.
    void Clear();

private:
    bool CalculateStrided(const float* const* starts, int stride, int count);
    void Convolve(float* output, const fftwf_complex* spectrum, int channel, int count, int newPosition);

    int mSize = 0;                                         // P: taps held, samples per block
    int mTransformSize = 0;                                // 2P
    int mChannels = 0;                                     // C
    int mWritePosition = 0;                                // next input position, 0 .. P-1, all channels
    bool mFailed = false;                                  // an allocation or plan failed
    std::vector<FftwBuffer<fftwf_complex>> mFilterSpectra; // P+1 bins per channel; empty: use channel 0's
    std::vector<FftwBuffer<float>> mInputBuffers;          // 2P per channel, second half stays zero
    FftwBuffer<fftwf_complex> mForwardOutput;              // P+1 bins, shared scratch
    FftwBuffer<fftwf_complex> mProduct;                    // P+1 bins, shared scratch
    FftwBuffer<float> mInverseOutput;                      // 2P, shared scratch
    std::vector<FftwfPlan> mForwardPlans;                  // input buffer c -> forward output
    FftwfPlan mInversePlan;                                // product -> inverse output
    std::vector<FftwBuffer<float>> mOutputBuffers;         // 2P per channel: current region, then tail
    std::vector<float*> mOutputPointers;                   // views of mOutputBuffers
    std::vector<int> mReadPositions;                       // predecessor's next read, per channel
    std::vector<const float*> mChannelStarts;              // scratch for the interleaved Calculate
    CPartition* rSuccessor = nullptr;                      // next larger partition
    bool mLast = false;                                    // last partition of its chain
    int mDelayOffset = 0;                                  // initial read position
    bool mHasProduced = false;                             // a block has been completed
};
