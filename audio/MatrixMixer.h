#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// A matrix mixer: every output is the sum of every input times its crosspoint
// gain, with per-input, per-output and master gains, all linear factors.
// Gains are set on the control thread and read by the audio thread; each is
// one relaxed atomic, since a gain may take effect one block early or late.
class MatrixMixer {
public:
    static constexpr uint32_t kMasterElement = 0xFFFFFFFFu;
    // A crosspoint is addressed as input * 65536 + output.
    static constexpr uint32_t CrosspointElement(uint32_t input, uint32_t output) {
        return input * 65536u + output;
    }

    // Allocates; every gain starts at 0 except the master (1.0).
    MatrixMixer(uint32_t inputs, uint32_t outputs);

    uint32_t inputs() const { return mInputs; }
    uint32_t outputs() const { return mOutputs; }

    // Each returns false for an element that does not exist.
    bool setMasterVolume(float gain);
    bool setInputVolume(uint32_t input, float gain);
    bool setOutputVolume(uint32_t output, float gain);
    bool setCrosspointVolume(uint32_t element, float gain);

    // Real-time safe: mixes frames of the non-interleaved inputs into the outputs.
    void process(const float* const* inputs, float* const* outputs, size_t frames) const;

private:
    uint32_t mInputs;                                  // input channels
    uint32_t mOutputs;                                 // output channels
    std::atomic<float> mMaster{1.0f};                  // master gain
    std::unique_ptr<std::atomic<float>[]> mInputGain;  // per input
    std::unique_ptr<std::atomic<float>[]> mOutputGain; // per output
    std::unique_ptr<std::atomic<float>[]> mCrosspoint; // [input * mOutputs + output]
};
