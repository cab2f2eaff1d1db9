#include "audio/platform/virtual/VirtualRoom.h"

#include "measurement/DemoRoom.h"

#include <cmath>

// The demo room's recording peaks near -6 dBFS when the sweep plays at full volume
// (its bass modes and reverberation lift the sweep by about 18 dB).
constexpr float kDemoGain = 0.065f;

VirtualRoom VirtualRoom::Demo(AudioDeviceID outputDevice, AudioDeviceID inputDevice, double sampleRate) {
    VirtualRoom room;
    room.outputDevice = outputDevice;
    room.inputDevice = inputDevice;
    room.inputChannel = 1;
    for (int channel = 0; channel < 2; ++channel) {
        const std::vector<double> response = DemoRoomImpulseResponse(channel, sampleRate);
        room.paths.push_back({std::vector<float>(response.begin(), response.end()), kDemoGain, 0});
    }
    room.noiseLevel = float(std::pow(10.0, -70.0 / 20.0));
    return room;
}
