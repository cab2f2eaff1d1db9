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
//
// On PipeWire (pipewire-pulse, "PulseAudio (on PipeWire x.y.z)") the same code
// works unchanged; the tests run on both servers. What differs, and why
// nothing here needs to know which server it is talking to:
// - Device names: pipewire-pulse names a sink by its node.name and its
//   monitor "<sink>.monitor", as PulseAudio does; module-null-sink takes the
//   same arguments. Sinks that PipeWire makes itself (a filter chain's
//   "effect_input.<name>") are ordinary sinks with the description as name.
// - Rates: a sink reports its own rate (a 44.1 kHz null sink says 44100) while
//   the graph runs at its clock rate (48 kHz by default) and the node
//   resamples; our streams ask for the rate they want either way.
// - Latency: the buffer sizes we ask for become the stream's node.latency,
//   and the smallest node.latency sets the quantum of the whole graph, where
//   PulseAudio only sizes our own buffer. Asked for one 512-frame block (as on
//   PulseAudio) the graph runs 10.7 ms cycles, and on a busy machine a late
//   audio thread leaves gaps in what we play and record. So on PipeWire
//   (recognised by its server name) the server moves kPipeWireServerBlocks
//   blocks at a time (43 ms); our callbacks still see 512-frame blocks.
// - Classes: PipeWire's null sinks carry no device.class (PulseAudio's say
//   "abstract"); without the hardware flag and without a bus they are
//   "Virtual" all the same. Monitors carry device.class "monitor" on both.
// - The server going away: PipeWire's pulse server is a separate process
//   (pipewire-pulse); when it dies the connection fails exactly as with
//   PulseAudio, even if PipeWire itself keeps running.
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
    // Blocks the server moves at a time on PulseAudio and on PipeWire.
    static constexpr uint32_t kPulseServerBlocks = 1;
    static constexpr uint32_t kPipeWireServerBlocks = 4;

    // Whether the server is PipeWire's pulse server.
    bool isPipeWire() const { return mIsPipeWire; }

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
    bool mIsPipeWire = false;                     // set once while connecting
};
