#pragma once

#include "audio/platform/AudioSystem.h"

#include <memory>
#include <optional>
#include <string>

// A handle on one device of an audio system: each accessor asks the system
// anew and returns nullopt when the device cannot be read.
class AudioDevice {
public:
    AudioDevice(AudioSystem& audioSystem, AudioDeviceID device) : rAudioSystem(&audioSystem), mID(device) {}

    AudioDeviceID deviceID() const { return mID; }
    AudioSystem& audioSystem() const { return *rAudioSystem; }

    std::optional<AudioDeviceInfo> info() const { return rAudioSystem->deviceInfo(mID); }
    std::optional<std::string> name() const;
    std::optional<std::string> uid() const;
    std::optional<uint32_t> streamCount(AudioDirection direction) const;
    std::optional<uint32_t> channelCount(AudioDirection direction) const;
    // channel is 1-based; nullopt also when the device gives the channel no name.
    std::optional<std::string> channelName(AudioDirection direction, uint32_t channel) const;

    bool setNominalSampleRate(double sampleRate) const;

    std::unique_ptr<AudioStream> openCaptureStream(AudioCaptureCallback capture,
                                                   AudioStreamFailedCallback failed, void* context) const;
    std::unique_ptr<AudioStream> openPlaybackStream(AudioRenderCallback render,
                                                    AudioStreamFailedCallback failed, void* context) const;

private:
    AudioSystem* rAudioSystem; // the system the device belongs to
    AudioDeviceID mID;
};
