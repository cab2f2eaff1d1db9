/*
 * Keeps one float ring per channel, each with its own read and write position, so a writer can
 * stay a fixed distance ahead of the reader. The constructor either allocates everything or leaves
 * the buffer unusable. Accepts gates every Push and Pop, and Reset restarts all rings at once.
 */
#include "convolution/CBuffer.h"

#include <algorithm>
#include <new>

CBuffer::CBuffer(int capacity, int channels, int initialWritePosition)
    : mChannels(channels), mCapacity(capacity) {
    // Invalid arguments leave mOk false, so every later call is refused.
    if (capacity < 1 || channels < 1 || initialWritePosition < 0 || initialWritePosition >= capacity)
        return;
    try {
        mReadPositions.assign(size_t(channels), 0);
        mWritePositions.assign(size_t(channels), initialWritePosition);
        mRings.resize(size_t(channels));
        for (auto& ring : mRings)
            ring.assign(size_t(capacity), 0.0f);
        mOk = true;
    } catch (const std::bad_alloc&) {
        // A failed allocation drops the rings, and mOk stays false.
        mRings.clear();
    }
}

bool CBuffer::Accepts(int channel, int count) const {
    return mOk && channel >= 0 && channel < mChannels && count >= 0 && count <= mCapacity;
}

bool CBuffer::Push(int channel, const float* samples, int count) {
    if (!Accepts(channel, count))
        return false;
    float* ring = mRings[size_t(channel)].data();
    int& p = mWritePositions[size_t(channel)];
    // Example with capacity 8, p 6 and count 5: 2 samples fill positions 6 and 7, 3 go to 0 .. 2,
    // and p becomes 3. A count equal to n wraps p to 0.
    const int n = mCapacity - p;
    if (count < n) {
        std::copy_n(samples, count, ring + p);
        p += count;
    } else {
        std::copy_n(samples, n, ring + p);
        std::copy_n(samples + n, count - n, ring);
        p = count - n;
    }
    return true;
}

bool CBuffer::Pop(int channel, float* destination, int count) {
    if (!Accepts(channel, count))
        return false;
    const float* ring = mRings[size_t(channel)].data();
    int& p = mReadPositions[size_t(channel)];
    // Pop wraps the same way as Push, on the read position.
    const int n = mCapacity - p;
    if (count < n) {
        std::copy_n(ring + p, count, destination);
        p += count;
    } else {
        std::copy_n(ring + p, n, destination);
        std::copy_n(ring, count - n, destination + n);
        p = count - n;
    }
    return true;
}

bool CBuffer::Reset(int initialWritePosition) {
    if (!mOk || initialWritePosition < 0 || initialWritePosition >= mCapacity)
        return false;
    for (auto& ring : mRings)
        std::fill(ring.begin(), ring.end(), 0.0f);
    std::fill(mReadPositions.begin(), mReadPositions.end(), 0);
    std::fill(mWritePositions.begin(), mWritePositions.end(), initialWritePosition);
    return true;
}
