#pragma once

#include "audio/platform/AudioDeviceInfo.h"
#include "audio/platform/AudioStream.h"

#include <atomic>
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
    void setBufferSeconds(double seconds) override { mBufferSeconds = seconds; }
    uint64_t dropouts() const override { return mDropouts.load(std::memory_order_relaxed); }
    bool start() override;
    void stop() override;

    AudioDeviceID device() const { return mDevice; }
    AudioDirection direction() const { return mDirection; }
    const Callbacks& callbacks() const { return mCallbacks; }
    // Playback scratch: one buffer per channel of maxFramesPerBlock frames.
    float* const* channelBuffers() { return mChannelPointers.data(); }
    // Wall-clock seconds the clock may stall before this stream loses sound.
    double bufferSeconds() const { return mBufferSeconds; }
    void noteDropout() { mDropouts.fetch_add(1, std::memory_order_relaxed); }
    void clearDropouts() { mDropouts.store(0, std::memory_order_relaxed); }

    bool running = false; // guarded by the system's mutex

private:
    VirtualAudioSystem& rSystem;
    AudioDeviceID mDevice;
    AudioDirection mDirection;
    AudioStreamFormat mFormat;
    Callbacks mCallbacks;
    double mBufferSeconds = kListeningBufferSeconds; // set while stopped
    std::atomic<uint64_t> mDropouts{0};              // written by the clock thread
    std::vector<std::vector<float>> mChannels;
    std::vector<float*> mChannelPointers;
};
