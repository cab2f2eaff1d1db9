#include "audio/platform/virtual/VirtualRoom.h"

#include <cmath>

namespace {

struct DemoChannel {
    double resonanceHz;  // room mode
    double decaySeconds; // time constant of the mode's decay
    double reflectionMs; // delay of the one reflection after the direct sound
    double reflectionGain;
};

std::vector<float> DemoImpulseResponse(const DemoChannel& channel, double sampleRate) {
    const double tau = channel.decaySeconds * sampleRate;
    const size_t length = size_t(5.0 * tau);
    std::vector<float> response(length, 0.0f);
    // The damped sine's response at its own frequency is about a * tau / 2, a
    // quarter turn behind the direct sound; sqrt(3) of it lifts the sum by 6 dB.
    const double amplitude = 2.0 * std::sqrt(3.0) / tau;
    const double omega = 2.0 * M_PI * channel.resonanceHz / sampleRate;
    for (size_t n = 0; n < length; ++n)
        response[n] = float(amplitude * std::exp(-double(n) / tau) * std::sin(omega * double(n)));
    response[0] += 1.0f;
    const size_t reflection = size_t(std::lround(channel.reflectionMs * 1e-3 * sampleRate));
    if (reflection < length)
        response[reflection] += float(channel.reflectionGain);
    return response;
}

} // namespace

VirtualRoom VirtualRoom::Demo(AudioDeviceID outputDevice, AudioDeviceID inputDevice, double sampleRate) {
    static const DemoChannel kChannels[] = {{55.0, 0.060, 3.1, 0.5}, {70.0, 0.050, 4.3, 0.4}};
    VirtualRoom room;
    room.outputDevice = outputDevice;
    room.inputDevice = inputDevice;
    room.inputChannel = 1;
    for (const DemoChannel& channel : kChannels)
        room.paths.push_back(
            {DemoImpulseResponse(channel, sampleRate), 0.5f, uint32_t(std::lround(0.0029 * sampleRate))});
    room.noiseLevel = float(std::pow(10.0, -70.0 / 20.0));
    return room;
}
