/*
 * Keeps every gain in its own atomic, so the control thread can change any one of them while
 * process runs on the audio thread. For each output, process multiplies master, output, input and
 * crosspoint gains for every input and adds the scaled input samples. Zero products are skipped,
 * so a silent path costs no sample loop.
 */
#include "audio/MatrixMixer.h"

#include <algorithm>

MatrixMixer::MatrixMixer(uint32_t inputs, uint32_t outputs)
    : mInputs(inputs), mOutputs(outputs), mInputGain(new std::atomic<float>[inputs]),
      mOutputGain(new std::atomic<float>[outputs]),
      mCrosspoint(new std::atomic<float>[size_t(inputs) * outputs]) {
    for (uint32_t i = 0; i < inputs; ++i)
        mInputGain[i].store(0.0f, std::memory_order_relaxed);
    for (uint32_t o = 0; o < outputs; ++o)
        mOutputGain[o].store(0.0f, std::memory_order_relaxed);
    for (size_t k = 0; k < size_t(inputs) * outputs; ++k)
        mCrosspoint[k].store(0.0f, std::memory_order_relaxed);
}

bool MatrixMixer::setMasterVolume(float gain) {
    mMaster.store(gain, std::memory_order_relaxed);
    return true;
}

bool MatrixMixer::setInputVolume(uint32_t input, float gain) {
    if (input >= mInputs)
        return false;
    mInputGain[input].store(gain, std::memory_order_relaxed);
    return true;
}

bool MatrixMixer::setOutputVolume(uint32_t output, float gain) {
    if (output >= mOutputs)
        return false;
    mOutputGain[output].store(gain, std::memory_order_relaxed);
    return true;
}

bool MatrixMixer::setCrosspointVolume(uint32_t element, float gain) {
    // Example: CrosspointElement(2, 5) = 131077 decodes to input 2 and output 5. An output of
    // 65536 or more cannot be expressed in this encoding.
    const uint32_t input = element / 65536u;
    const uint32_t output = element % 65536u;
    if (input >= mInputs || output >= mOutputs)
        return false;
    // The crosspoints are stored row by row, one row of mOutputs entries per input.
    mCrosspoint[size_t(input) * mOutputs + output].store(gain, std::memory_order_relaxed);
    return true;
}

void MatrixMixer::process(const float* const* inputs, float* const* outputs, size_t frames) const {
    const float master = mMaster.load(std::memory_order_relaxed);
    for (uint32_t o = 0; o < mOutputs; ++o) {
        float* out = outputs[o];
        // Each output is cleared first, so an output whose gain is zero still produces silence
        // rather than old buffer contents.
        std::fill(out, out + frames, 0.0f);
        const float outGain = master * mOutputGain[o].load(std::memory_order_relaxed);
        if (outGain == 0.0f)
            continue;
        for (uint32_t i = 0; i < mInputs; ++i) {
            // Example: master 1, output 0.5, input 1 and crosspoint 0.8 add 0.4 times each input
            // sample.
            const float gain = outGain * mInputGain[i].load(std::memory_order_relaxed) *
                               mCrosspoint[size_t(i) * mOutputs + o].load(std::memory_order_relaxed);
            if (gain == 0.0f)
                continue;
            const float* in = inputs[i];
            for (size_t n = 0; n < frames; ++n)
                out[n] += gain * in[n];
        }
    }
}
