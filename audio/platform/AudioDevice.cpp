/*
 * Thin handle over an AudioSystem. Each property accessor fetches a fresh AudioDeviceInfo through
 * info() and reads one field from it, returning nullopt whenever that query fails. Rate changes
 * and stream opening pass the stored ID straight to the system. Nothing is cached, so successive
 * calls may see a different device state.
 */
#include "audio/platform/AudioDevice.h"

std::optional<std::string> AudioDevice::name() const {
    const auto i = info();
    return i ? std::optional<std::string>(i->name) : std::nullopt;
}

std::optional<std::string> AudioDevice::uid() const {
    const auto i = info();
    return i ? std::optional<std::string>(i->uid) : std::nullopt;
}

std::optional<uint32_t> AudioDevice::streamCount(AudioDirection direction) const {
    const auto i = info();
    return i ? std::optional<uint32_t>(i->streams(direction)) : std::nullopt;
}

std::optional<uint32_t> AudioDevice::channelCount(AudioDirection direction) const {
    const auto i = info();
    return i ? std::optional<uint32_t>(uint32_t(i->channelNames(direction).size())) : std::nullopt;
}

std::optional<std::string> AudioDevice::channelName(AudioDirection direction, uint32_t channel) const {
    const auto i = info();
    // Rejects channel 0 and any channel past the end of the list, so channel 1 reads index 0; on a
    // device with two output channels, channel 3 gives nullopt.
    if (!i || channel == 0 || channel > i->channelNames(direction).size())
        return std::nullopt;
    const std::string& name = i->channelNames(direction)[channel - 1];
    // An empty string is how the info marks an unnamed channel, so it also becomes nullopt.
    return name.empty() ? std::nullopt : std::optional<std::string>(name);
}

bool AudioDevice::setNominalSampleRate(double sampleRate) const {
    return rAudioSystem->setNominalSampleRate(mID, sampleRate);
}

std::unique_ptr<AudioStream> AudioDevice::openCaptureStream(AudioCaptureCallback capture,
                                                            AudioStreamFailedCallback failed,
                                                            void* context) const {
    return rAudioSystem->openCaptureStream(mID, capture, failed, context);
}

std::unique_ptr<AudioStream> AudioDevice::openPlaybackStream(AudioRenderCallback render,
                                                             AudioStreamFailedCallback failed,
                                                             void* context) const {
    return rAudioSystem->openPlaybackStream(mID, render, failed, context);
}
