/*
 * Cuts a filter into a chain of partitions. The constructor chooses h from log2(L / B), rounded at
 * its first decimal, which gives h + 1 partitions of which the smallest has L / 2^h taps.
 * CreatePartitions then builds, loads and links each one in order. Example: L = 4096 and B = 256
 * give h = 4, with sizes 256, 256, 512, 1024 and 2048 starting at taps 0, 256, 512, 1024 and 2048.
 */
#include "convolution/CPartitionFactory.h"

#include <algorithm>
#include <cmath>
#include <new>

CPartitionFactory::CPartitionFactory(const float* filter, int length, int blockSize, int channels,
                                     int sizeCap)
    : rFilter(filter), mLength(length), mChannels(channels), mSizeCap(sizeCap) {
    if (length < 1 || blockSize < 1)
        return;
    const float ratio = float(length) / float(blockSize);
    const float g = float(std::log(double(ratio)) / std::log(2.0));
    // A filter shorter than the block never gets here (the context rejects it); clamp for safety.
    const int h = std::max(0, roundFirstDecDig(g));
    // The limit keeps 2^h inside the range of int.
    if (h > 30)
        return;
    mPartitionCount = h + 1;
    mBlockDivisor = int(std::pow(2.0, double(h)));
    mCapped = false;
}

int CPartitionFactory::roundFirstDecDig(float x) {
    const int whole = int(x);
    // Example: 7.55 truncates to 7, its first decimal is 5, and the result is 8.
    return int((x - float(whole)) * 10.0f) > 4 ? whole + 1 : whole;
}

std::vector<std::unique_ptr<CPartition>> CPartitionFactory::CreatePartitions() const {
    std::vector<std::unique_ptr<CPartition>> partitions;
    const int smallest = GetSmallestBlockSize();
    if (mPartitionCount < 1 || smallest < 1 || rFilter == nullptr)
        return partitions;
    try {
        partitions.reserve(size_t(mPartitionCount));
        int size = smallest;
        int position = 0;
        for (int i = 0; i < mPartitionCount; ++i) {
            // Half the starting tap: in the example above, the offsets are 0, 0, 256, 512 and
            // 1024.
            const int delayOffset = i >= 2 ? int(double(smallest) * std::pow(2.0, double(i - 2))) : 0;
            auto partition = std::make_unique<CPartition>(size, mChannels, delayOffset, smallest);
            // Only channel 0 is loaded here; the other channels use channel 0's spectra until they
            // are given their own.
            if (!partition->AllocateResources() || !partition->SetFilter(rFilter + position, 0))
                return {};
            if (i > 0 && !partitions.back()->SetNextPartition(partition.get()))
                return {};
            partitions.push_back(std::move(partition));
            position += size;
            // The size stays the same after partition 0, so the first two partitions share the
            // smallest size.
            if (i > 0)
                size *= 2;
        }
    } catch (const std::bad_alloc&) {
        return {};
    }
    // The vector is non-empty here, because mPartitionCount is at least 1.
    partitions.back()->SetLast(true);
    return partitions;
}
