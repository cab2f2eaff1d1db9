#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A virtual device as it is added to the virtual audio system.
struct VirtualDeviceSpec {
    std::string name;
    std::string uid;                             // "" gives "virtual-<id>"
    std::vector<std::string> inputChannelNames;  // one per input channel ("" for unnamed)
    std::vector<std::string> outputChannelNames; // one per output channel ("" for unnamed)
    double sampleRate = 48000.0;
    std::vector<double> availableSampleRates = {44100.0, 48000.0, 88200.0, 96000.0};
    uint32_t bufferFrames = 256; // frames per clock block
};
