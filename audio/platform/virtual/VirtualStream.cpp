/*
 * A stream on a virtual device with one playback scratch buffer per channel; start and stop pass
 * the stream to the system's clock thread.
 */
#include "audio/platform/virtual/VirtualStream.h"

#include "audio/platform/virtual/VirtualAudioSystem.h"

VirtualStream::VirtualStream(VirtualAudioSystem& system, AudioDeviceID device, AudioDirection direction,
                             const AudioStreamFormat& format, Callbacks callbacks)
    : rSystem(system), mDevice(device), mDirection(direction), mFormat(format), mCallbacks(callbacks),
      mChannels(format.channelCount, std::vector<float>(format.maxFramesPerBlock, 0.0f)) {
    for (auto& channel : mChannels)
        mChannelPointers.push_back(channel.data());
}

VirtualStream::~VirtualStream() {
    // Stopping first ensures the system holds no running pointer to a destroyed stream.
    stop();
}

bool VirtualStream::start() {
    return rSystem.startStream(this);
}

void VirtualStream::stop() {
    rSystem.stopStream(this);
}
