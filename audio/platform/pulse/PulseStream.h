#pragma once

#include "audio/platform/AudioDeviceInfo.h"
#include "audio/platform/AudioStream.h"
#include "audio/platform/pulse/PulseConnection.h"

#include <atomic>
#include <memory>
#include <pulse/pulseaudio.h>
#include <string>
#include <vector>

// A capture (record) or playback stream on one sink or source, with its own
// server connection and loop thread, so that stopping it joins exactly the
// thread its callbacks run on. Float32 samples in the device's channel map;
// the server converts the rate when the device runs at another one.
class PulseStream : public AudioStream {
public:
    struct Callbacks {
        AudioCaptureCallback capture = nullptr; // for capture streams
        AudioRenderCallback render = nullptr;   // for playback streams
        AudioStreamFailedCallback failed = nullptr;
        void* context = nullptr;
    };

    // serverBlocks: blocks the server hands over or asks for at a time (its
    // fragment and request size); it holds four times that for playback.
    PulseStream(AudioDirection direction, std::string deviceName, const pa_channel_map& channelMap,
                double sampleRate, uint32_t blockFrames, uint32_t serverBlocks, Callbacks callbacks);
    ~PulseStream() override;

    const AudioStreamFormat& format() const override { return mFormat; }
    void setBufferSeconds(double seconds) override { mBufferSeconds = seconds; }
    uint64_t dropouts() const override { return mDropouts.load(std::memory_order_relaxed); }
    bool start() override;
    void stop() override;

private:
    static void StateCallback(pa_stream* stream, void* userdata);
    static void ReadCallback(pa_stream* stream, size_t bytes, void* userdata);
    static void WriteCallback(pa_stream* stream, size_t bytes, void* userdata);
    static void DropoutCallback(pa_stream* stream, void* userdata);

    pa_buffer_attr bufferAttributes(uint32_t blockBytes, uint32_t frameBytes) const;

    void deliverCaptured(const float* interleaved, size_t frames);

    AudioDirection mDirection;
    std::string mDeviceName; // sink or source name on the server
    pa_channel_map mChannelMap;
    AudioStreamFormat mFormat;
    uint32_t mServerBlocks;
    Callbacks mCallbacks;
    double mBufferSeconds = kListeningBufferSeconds;
    std::atomic<uint64_t> mDropouts{0};              // written on the loop thread
    std::vector<std::vector<float>> mChannelBuffers; // one per channel, maxFramesPerBlock each
    std::vector<float*> mChannelPointers;            // into mChannelBuffers
    std::unique_ptr<PulseConnection> mConnection;    // while started
    pa_stream* mStream = nullptr;                    // while started; owned
    bool mWasReady = false;                          // loop thread (or lock held)
    bool mFailureReported = false;                   // loop thread (or lock held)
    bool mRealtimeRequested = false;                 // loop thread (or lock held)
};
