#pragma once

#include "audio/platform/AudioSystem.h"
#include "audio/platform/pulse/PulseConnection.h"

#include <map>
#include <memory>
#include <optional>
#include <pulse/pulseaudio.h>
#include <string>

// The audio system on a PulseAudio or PipeWire (pipewire-pulse) server: every
// sink is an output device, every source (monitors included) an input
// device. Device-list changes are the server's sink and source "new" and
// "remove" events. Rates set here apply to our own streams only: the server
// converts to and from the device's own rate.
class PulseAudioSystem : public AudioSystem {
public:
    PulseAudioSystem();
    ~PulseAudioSystem() override;

    const char* backendName() const override { return "pulse"; }
    bool isConnected() const override;
    std::string connectionError() const override;

    std::optional<std::vector<AudioDeviceID>> devices() override;
    std::optional<AudioDeviceInfo> deviceInfo(AudioDeviceID device) override;
    bool setNominalSampleRate(AudioDeviceID device, double sampleRate) override;
    void setDeviceListListener(AudioDeviceListListener listener, void* context) override;

    std::unique_ptr<AudioStream> openCaptureStream(AudioDeviceID device, AudioCaptureCallback capture,
                                                   AudioStreamFailedCallback failed, void* context) override;
    std::unique_ptr<AudioStream> openPlaybackStream(AudioDeviceID device, AudioRenderCallback render,
                                                    AudioStreamFailedCallback failed, void* context) override;

    // Frames per block of our streams, and the device's reported I/O buffer size.
    static constexpr uint32_t kBlockFrames = 512;

private:
    struct Description {
        AudioDeviceInfo info;
        std::string serverName; // sink or source name
        pa_channel_map channelMap;
    };

    std::optional<Description> describe(AudioDeviceID device);
    double streamRate(AudioDeviceID device, const Description& description) const;
    void notifyDeviceListChanged(); // loop thread, lock held

    static void SubscribeCallback(pa_context* context, pa_subscription_event_type_t type, uint32_t index,
                                  void* userdata);

    std::unique_ptr<PulseConnection> mConnection;
    std::string mConnectionError;                 // under the loop lock once connected
    bool mConnected = false;                      // under the loop lock
    AudioDeviceListListener mListener = nullptr;  // under the loop lock
    void* mListenerContext = nullptr;             // under the loop lock
    std::map<AudioDeviceID, double> mStreamRates; // rates set by setNominalSampleRate (main thread)
};
