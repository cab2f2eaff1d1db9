#pragma once

#include <vector>

// Per-channel ring FIFO of floats. Push and Pop wrap at the capacity and do
// not check the distance between read and write position: the owner keeps it
// within the capacity. Used by one thread at a time.
class CBuffer {
public:
    CBuffer(int capacity, int channels, int initialWritePosition);
    virtual ~CBuffer() = default;

    bool Push(int channel, const float* samples, int count);
    bool Pop(int channel, float* destination, int count);
    // Zeroes every ring, read positions to 0, write positions to the value.
    bool Reset(int initialWritePosition);

    bool IsOk() const { return mOk; }
    int Capacity() const { return mCapacity; }

private:
    bool Accepts(int channel, int count) const;

    int mChannels = 0;                      // number of rings
    int mCapacity = 0;                      // samples per ring
    std::vector<int> mReadPositions;        // next sample to pop, per channel
    std::vector<int> mWritePositions;       // next sample to push, per channel
    std::vector<std::vector<float>> mRings; // sample storage, per channel
    bool mOk = false;                       // all allocations succeeded
};
