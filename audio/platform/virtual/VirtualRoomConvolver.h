#pragma once

#include "core/FftwBuffer.h"

#include <cstdint>
#include <fftw3.h>
#include <vector>

// Convolves several inputs with one impulse response each and sums the
// results into one output, block by block (uniformly partitioned
// overlap-save, FFT size 2 x block). Construction and destruction plan FFTs
// and allocate; process only computes and is safe on the clock thread.
class VirtualRoomConvolver {
public:
    VirtualRoomConvolver(const std::vector<std::vector<float>>& impulseResponses, uint32_t blockFrames);
    ~VirtualRoomConvolver();
    VirtualRoomConvolver(const VirtualRoomConvolver&) = delete;
    VirtualRoomConvolver& operator=(const VirtualRoomConvolver&) = delete;

    uint32_t blockFrames() const { return mBlockFrames; }
    uint32_t inputCount() const { return uint32_t(mInputs.size()); }

    // inputs[k] holds blockFrames samples of input k; output receives blockFrames samples.
    void process(const float* const* inputs, float* output);

private:
    struct Input {
        std::vector<FftwBuffer<fftwf_complex>> partitions; // spectra of the impulse response's partitions
        std::vector<FftwBuffer<fftwf_complex>> history;    // input spectra, newest at mNewest
        FftwBuffer<float> window;                          // the last two input blocks
        uint32_t newest = 0;
    };

    uint32_t mBlockFrames; // B
    uint32_t mBins;        // B + 1
    std::vector<Input> mInputs;
    FftwBuffer<fftwf_complex> mSum;  // accumulated output spectrum
    FftwBuffer<float> mOutputWindow; // 2B samples of inverse transform
    fftwf_plan mForward = nullptr;   // 2B real -> B + 1 complex
    fftwf_plan mInverse = nullptr;   // B + 1 complex -> 2B real
};
