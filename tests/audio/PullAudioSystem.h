#pragma once

#include "audio/platform/AudioSystem.h"

#include <memory>
#include <string>
#include <vector>

namespace roomfit::test {

// Output devices that play only when the test pulls them: pull() runs the
// render callback of the device's running playback stream on the calling
// thread and keeps what it rendered, channel by channel. Deterministic and
// as fast as the code under test. Main thread only.
class PullAudioSystem : public AudioSystem {
public:
    PullAudioSystem();
    ~PullAudioSystem() override;

    AudioDeviceID addOutputDevice(const std::string& name, uint32_t channels, double sampleRate,
                                  uint32_t blockFrames);

    // Renders at least frames frames in blocks of the device's block size;
    // false (and nothing rendered) when no stream runs on the device.
    bool pull(AudioDeviceID device, size_t frames);
    bool isRunning(AudioDeviceID device) const;
    // Streams ever started on the device.
    int startedStreams(AudioDeviceID device) const;
    // What the device played so far, one vector per channel.
    const std::vector<std::vector<float>>& played(AudioDeviceID device) const;
    void clearPlayed(AudioDeviceID device);
    // Room for this many frames per channel, so that keeping them does not allocate.
    void reservePlayed(AudioDeviceID device, size_t frames);
    // The device goes away: its running stream reports the failure and stops.
    void unplug(AudioDeviceID device);
    // The device's running stream reports that the server ran out of sound this many more times.
    void runDry(AudioDeviceID device, uint64_t times);
    // The buffer the last stream opened on the device asked for.
    double bufferSeconds(AudioDeviceID device) const;

    const char* backendName() const override { return "pull"; }
    bool isConnected() const override { return true; }
    std::string connectionError() const override { return {}; }
    std::optional<std::vector<AudioDeviceID>> devices() override;
    std::optional<AudioDeviceInfo> deviceInfo(AudioDeviceID device) override;
    bool setNominalSampleRate(AudioDeviceID device, double sampleRate) override;
    void setDeviceListListener(AudioDeviceListListener, void*) override {}
    std::unique_ptr<AudioStream> openCaptureStream(AudioDeviceID, AudioCaptureCallback,
                                                   AudioStreamFailedCallback, void*) override {
        return nullptr;
    }
    std::unique_ptr<AudioStream> openPlaybackStream(AudioDeviceID device, AudioRenderCallback render,
                                                    AudioStreamFailedCallback failed, void* context) override;

    struct Device;
    class Stream;

private:
    Device* find(AudioDeviceID device) const;

    std::vector<std::unique_ptr<Device>> mDevices;
};

} // namespace roomfit::test
