#pragma once

#include <cmath>
#include <cstdint>

// Deterministic uniform white noise with a given RMS level (xorshift64*).
class WhiteNoise {
public:
    explicit WhiteNoise(uint64_t seed = 0x9E3779B97F4A7C15ull) : mState(seed ? seed : 1) {}

    // Adds count samples of noise at rms (full scale 1.0) to destination.
    void add(float* destination, uint32_t count, float rms) {
        if (rms <= 0.0f)
            return;
        // Uniform on [-a, a] has RMS a / sqrt(3).
        const float amplitude = rms * std::sqrt(3.0f);
        for (uint32_t i = 0; i < count; ++i)
            destination[i] += amplitude * (2.0f * next() - 1.0f);
    }

private:
    float next() { // uniform on [0, 1)
        mState ^= mState >> 12;
        mState ^= mState << 25;
        mState ^= mState >> 27;
        return float((mState * 0x2545F4914F6CDD1Dull) >> 40) / float(1ull << 24);
    }

    uint64_t mState;
};
