#pragma once

#include "audio/platform/AudioDeviceInfo.h"
#include "audio/platform/AudioStream.h"

#include <vector>

class VirtualAudioSystem;

// A stream on a virtual device; its callbacks run on the system's clock thread.
class VirtualStream : public AudioStream {
public:
    struct Callbacks {
        AudioCaptureCallback capture = nullptr;
        AudioRenderCallback render = nullptr;
        AudioStreamFailedCallback failed = nullptr;
        void* context = nullptr;
    };

    VirtualStream(VirtualAudioSystem& system, AudioDeviceID device, AudioDirection direction,
                  const AudioStreamFormat& format, Callbacks callbacks);
    ~VirtualStream() override;

    const AudioStreamFormat& format() const override { return mFormat; }
    bool start() override;
    void stop() override;

    AudioDeviceID device() const { return mDevice; }
    AudioDirection direction() const { return mDirection; }
    const Callbacks& callbacks() const { return mCallbacks; }
    // Playback scratch: one buffer per channel of maxFramesPerBlock frames.
    float* const* channelBuffers() { return mChannelPointers.data(); }

    bool running = false; // guarded by the system's mutex

private:
    VirtualAudioSystem& rSystem;
    AudioDeviceID mDevice;
    AudioDirection mDirection;
    AudioStreamFormat mFormat;
    Callbacks mCallbacks;
    std::vector<std::vector<float>> mChannels;
    std::vector<float*> mChannelPointers;
};
