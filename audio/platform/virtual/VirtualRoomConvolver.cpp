/*
 * Sums several inputs, each convolved with its own impulse response, by uniformly partitioned
 * overlap-save. Each response is cut into B-sample partitions whose 2B-point spectra are kept.
 * Each process call slides a 2B window over each input and stores its spectrum in a ring of past
 * spectra. It multiplies each partition with the spectrum of that many blocks ago and
 * inverse-transforms the summed spectrum once for all inputs.
 */
#include "audio/platform/virtual/VirtualRoomConvolver.h"

#include "convolution/SpectrumMultiplyAdd.h"
#include "core/FftwPlanner.h"

#include <algorithm>
#include <cstring>

VirtualRoomConvolver::VirtualRoomConvolver(const std::vector<std::vector<float>>& impulseResponses,
                                           uint32_t blockFrames)
    : mBlockFrames(std::max<uint32_t>(blockFrames, 1)), mBins(mBlockFrames + 1), mSum(mBins),
      mOutputWindow(2 * size_t(mBlockFrames)) {
    const uint32_t size = 2 * mBlockFrames;
    FftwBuffer<float> scratch(size);
    {
        // FFTW planning is not thread-safe, so plan creation and destruction hold the shared
        // planner lock; executing the plans in process does not.
        FftwPlannerLock lock;
        mForward = fftwf_plan_dft_r2c_1d(int(size), scratch.data(), mSum.data(), FFTW_ESTIMATE);
        mInverse = fftwf_plan_dft_c2r_1d(int(size), mSum.data(), mOutputWindow.data(), FFTW_ESTIMATE);
    }
    for (const std::vector<float>& response : impulseResponses) {
        Input input;
        // Rounds up, with at least one partition: a 1000-sample response at B = 256 gives 4
        // partitions, the last holding samples 768 to 999 zero-padded; an empty response gives one
        // all-zero partition.
        const size_t partitions = std::max<size_t>(1, (response.size() + mBlockFrames - 1) / mBlockFrames);
        for (size_t p = 0; p < partitions; ++p) {
            std::fill(scratch.begin(), scratch.end(), 0.0f);
            const size_t begin = p * mBlockFrames;
            const size_t end = std::min(response.size(), begin + mBlockFrames);
            if (begin < end)
                std::copy(response.begin() + begin, response.begin() + end, scratch.begin());
            FftwBuffer<fftwf_complex> spectrum(mBins);
            fftwf_execute_dft_r2c(mForward, scratch.data(), spectrum.data());
            input.partitions.push_back(std::move(spectrum));
            input.history.emplace_back(mBins);
        }
        input.window = FftwBuffer<float>(size);
        mInputs.push_back(std::move(input));
    }
}

VirtualRoomConvolver::~VirtualRoomConvolver() {
    FftwPlannerLock lock;
    fftwf_destroy_plan(mForward);
    fftwf_destroy_plan(mInverse);
}

void VirtualRoomConvolver::process(const float* const* inputs, float* output) {
    const uint32_t block = mBlockFrames;
    // The complex-to-real transform overwrites its input, so the sum must be cleared at the start
    // of every block.
    std::memset(static_cast<void*>(mSum.data()), 0, sizeof(fftwf_complex) * mBins);
    for (size_t k = 0; k < mInputs.size(); ++k) {
        Input& input = mInputs[k];
        float* window = input.window.data();
        // The window keeps the previous block in its first half and the new block in its second,
        // the 2B samples overlap-save needs.
        std::memmove(window, window + block, sizeof(float) * block);
        std::memcpy(window + block, inputs[k], sizeof(float) * block);
        const uint32_t count = uint32_t(input.partitions.size());
        // The ring advances onto the slot of the oldest spectrum; with one partition the index
        // stays 0.
        input.newest = (input.newest + 1) % count;
        fftwf_execute_dft_r2c(mForward, window, input.history[input.newest].data());
        // Partition p of the response meets the input spectrum of p blocks ago.
        for (uint32_t p = 0; p < count; ++p) {
            const fftwf_complex* x = input.history[(input.newest + count - p) % count].data();
            MultiplyAddSpectrum(x, input.partitions[p].data(), mSum.data(), int(mBins));
        }
    }
    fftwf_execute_dft_c2r(mInverse, mSum.data(), mOutputWindow.data());
    const float scale = 1.0f / float(2 * block);
    // Only the second half of the inverse transform is free of circular wrap-around, because every
    // partition is at most B samples long; FFTW's inverse is unnormalised, hence the 1/(2B) scale.
    for (uint32_t i = 0; i < block; ++i)
        output[i] = mOutputWindow[block + i] * scale;
}
