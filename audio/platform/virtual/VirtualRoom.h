#pragma once

#include "audio/platform/AudioDeviceInfo.h"

#include <cstdint>
#include <vector>

// What output channel k of the room's output device sends to the microphone.
struct VirtualRoomPath {
    std::vector<float> impulseResponse; // at the output device's rate
    float gain = 1.0f;                  // linear
    uint32_t delayFrames = 0;           // before the impulse response
};

// A virtual room: what plays on the output device's channels, each convolved
// with its path, is summed, mixed with white noise and heard on one channel
// of the input device. Both devices should run at the same rate.
struct VirtualRoom {
    AudioDeviceID outputDevice = 0;
    AudioDeviceID inputDevice = 0;
    uint32_t inputChannel = 1;          // 1-based channel of the input device that hears the room
    std::vector<VirtualRoomPath> paths; // per output channel, from channel 1; missing ones are silent
    float noiseLevel = 0.0f;            // RMS of the white noise, full scale 1.0
    uint64_t noiseSeed = 1;

    // The built-in demo room for a stereo output at sampleRate: per channel
    // one loudspeaker of the demo living room (DemoRoomImpulseResponse), and
    // white noise at -70 dBFS.
    static VirtualRoom Demo(AudioDeviceID outputDevice, AudioDeviceID inputDevice, double sampleRate);
};
