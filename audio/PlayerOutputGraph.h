#pragma once

#include "audio/MatrixMixer.h"
#include "audio/StreamResampler.h"
#include "audio/platform/AudioDevice.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The output side of a player: a playback stream on one device, pulled by
// the stream's callback through a converter (the decode format, 48000 Hz
// interleaved stereo, to the stream's rate) and a matrix mixer (decoded
// channels 0 and 1 onto the stream's channels, with crosspoint, per-output
// and master gains). One graph per playback.
//
// Threads: set-up, start, stop and the routing run on the owner's (main)
// thread; render runs on the stream's audio thread and neither allocates nor
// locks. Gains may change while it runs.
class PlayerOutputGraph {
public:
    // Fills frames interleaved decode-format frames (audio thread).
    using FrameSource = StreamResampler::Pull;

    static constexpr double kDecodeSampleRate = 48000.0;
    static constexpr uint32_t kDecodeChannels = 2;

    // Opens the stream on the device (linkOutputDeviceAndOutputUnit) with a
    // buffer of bufferSeconds; -1 without a device, 0 when bound, 1 when the
    // device cannot be opened.
    int linkOutputDeviceAndOutputUnit(const AudioDevice* device, AudioRenderCallback render,
                                      AudioStreamFailedCallback failed, void* context, double bufferSeconds);
    // Converter and mixer for the stream's format; 0 or the step that failed.
    int setupGraphFormats();
    // The output gains of the decoded left and right channel for a balance
    // from -1 (left only) to +1 (right only): the side turned down follows the
    // equal-power pan law, scaled so that the centre leaves both at unity.
    static std::array<float, 2> BalanceGains(float balance);
    // Routing and volumes, in the order the mixer is told them. The balance
    // acts on the per-output gains of the two routed outputs.
    void updateMixerVolumes(const std::array<int32_t, 2>& matrix, float masterVolume, float balance = 0.0f);

    bool start();
    void stop(); // returns after the callback in progress
    // Forgets converter history (for a new position in the file); only while stopped.
    void resetConverter() { mConverter.reset(); }

    // One device cycle: frames frames for channelCount channels (audio thread).
    void render(FrameSource source, void* sourceContext, float* const* channels, uint32_t channelCount,
                uint32_t frames);

    // The stream's format; sampleRate 0 when no stream is open.
    AudioStreamFormat deviceFormat() const;
    // Times the sound server ran out of what we gave it since the start.
    uint64_t dropouts() const { return mOutputUnit ? mOutputUnit->dropouts() : 0; }

private:
    std::unique_ptr<AudioStream> mOutputUnit; // the stream bound to the device
    StreamResampler mConverter;               // decode format to the device rate
    std::unique_ptr<MatrixMixer> mMixerUnit;  // 2 inputs to the device's channels
    std::vector<float> mConverted;            // two channels of maxFramesPerBlock
    std::array<float*, 2> mConvertedChannels{};
    std::vector<float*> mOutputChannels; // the cycle's output buffers, one per device channel
    bool mFormatsSet = false;
};
