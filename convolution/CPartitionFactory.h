#pragma once

#include "convolution/CPartition.h"

#include <memory>
#include <vector>

// Decides how a filter of L taps is cut into partitions for a requested block
// size B: two of the smallest size s = L / 2^h, then doubling sizes, so that
// the partitions hold the first s * 2^h taps. Builds the chain loaded with the
// first channel's filter. Control thread only (it plans).
class CPartitionFactory {
public:
    // sizeCap is kept for the interface; only the uncapped layout exists.
    CPartitionFactory(const float* filter, int length, int blockSize, int channels, int sizeCap);
    virtual ~CPartitionFactory() = default;

    // The chain in index order, the last one marked last; empty on any failure.
    std::vector<std::unique_ptr<CPartition>> CreatePartitions() const;
    int GetPartitionCount() const { return mPartitionCount; }
    int GetSmallestBlockSize() const { return mBlockDivisor > 0 ? mLength / mBlockDivisor : 0; }

    // Integer part of x, plus 1 when its first decimal digit is 5 or more.
    static int roundFirstDecDig(float x);

private:
    const float* rFilter = nullptr;    // taps of the first channel, at least mLength values
    int mLength = 0;                   // L
    int mPartitionCount = 0;           // h + 1
    int mBlockDivisor = 0;             // 2^h
    int mChannels = 0;                 // handed to every partition
    [[maybe_unused]] int mSizeCap = 0; // 0: no cap
    bool mCapped = false;              // the capped layout was chosen (never)
};
