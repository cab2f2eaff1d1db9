#pragma once

#include "audio/platform/AudioSystem.h"
#include "audio/platform/virtual/VirtualDeviceSpec.h"
#include "audio/platform/virtual/VirtualRoom.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class VirtualStream;
class VirtualRoomConvolver;
class WhiteNoise;

// In-process devices driven by a clock thread that runs at each device's rate
// (or `speed` times faster), with an optional virtual room joining an output
// device to a microphone input. Devices come and go through addDevice and
// removeDevice, which notify the device-list listener like hot-plugging.
// The system must outlive its streams.
class VirtualAudioSystem : public AudioSystem {
public:
    // With default devices: "Virtual Speakers" (stereo output) and "Virtual
    // Microphone" (mono input) at 48000 Hz, joined by the demo room.
    static std::unique_ptr<VirtualAudioSystem> createWithDefaultDevices();

    VirtualAudioSystem();
    ~VirtualAudioSystem() override;

    const char* backendName() const override { return "virtual"; }
    bool isConnected() const override { return true; }
    std::string connectionError() const override { return {}; }

    std::optional<std::vector<AudioDeviceID>> devices() override;
    std::optional<AudioDeviceInfo> deviceInfo(AudioDeviceID device) override;
    // Only rates the device offers, and not while a stream runs on it.
    bool setNominalSampleRate(AudioDeviceID device, double sampleRate) override;
    void setDeviceListListener(AudioDeviceListListener listener, void* context) override;

    std::unique_ptr<AudioStream> openCaptureStream(AudioDeviceID device, AudioCaptureCallback capture,
                                                   AudioStreamFailedCallback failed, void* context) override;
    std::unique_ptr<AudioStream> openPlaybackStream(AudioDeviceID device, AudioRenderCallback render,
                                                    AudioStreamFailedCallback failed, void* context) override;

    // Appends a device (hot-plug) and returns its identifier.
    AudioDeviceID addDevice(const VirtualDeviceSpec& spec);
    // Unplugs a device: its running streams fail, a room using it is removed. False when unknown.
    bool removeDevice(AudioDeviceID device);

    // Replaces the room; false when its devices or channel are not there.
    bool setRoom(const VirtualRoom& room);
    void clearRoom();

    // 1.0 runs in real time; larger values run that many times faster.
    void setSpeed(double speed);
    double speed() const override;

    // Frames the clock has processed for the device so far.
    uint64_t processedFrames(AudioDeviceID device) const;

    // Wall-clock seconds the clock has skipped because it ran late (a busy
    // machine). A stall longer than a stream's buffer is one dropout of it.
    double skippedSeconds() const;

    // Test hook: every blocks-th block each input device captures is lost
    // (each a dropout of its capture streams); 0 loses none.
    void setCaptureDropInterval(uint32_t blocks);

    // Clock thread, for VirtualStream.
    bool startStream(VirtualStream* stream);
    void stopStream(VirtualStream* stream);

private:
    struct Device;
    struct RoomState;

    Device* findLocked(AudioDeviceID id) const;
    std::unique_ptr<AudioStream> openStream(AudioDeviceID device, AudioDirection direction,
                                            AudioCaptureCallback capture, AudioRenderCallback render,
                                            AudioStreamFailedCallback failed, void* context);
    void notifyListener();
    void clockLoop();
    void processBlockLocked(Device& device);
    uint64_t framesAtVirtualTimeLocked(const Device& device) const;

    mutable std::mutex mMutex;                     // devices, streams, room, clock state
    std::condition_variable mWake;                 // wakes the clock thread
    std::vector<std::unique_ptr<Device>> mDevices; // hardware order
    std::unique_ptr<RoomState> mRoom;
    AudioDeviceID mNextID = 1;
    uint32_t mRunningStreams = 0;
    double mVirtualTime = 0.0; // seconds of audio the clock has produced
    double mSpeed = 1.0;
    double mSkippedSeconds = 0.0;
    uint32_t mCaptureDropInterval = 0;
    bool mRebase = true; // restart the wall-clock reference
    bool mQuit = false;

    std::mutex mListenerMutex; // held while the listener runs
    AudioDeviceListListener mListener = nullptr;
    void* mListenerContext = nullptr;

    std::thread mClock;
};
