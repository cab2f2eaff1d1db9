#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A device's identifier in the audio system; unique across inputs and outputs.
using AudioDeviceID = uint32_t;

enum class AudioDirection { Input, Output };

struct AudioSampleRateRange {
    double minimum; // Hz
    double maximum; // Hz
};

// Four-character transport codes, most significant byte first.
constexpr uint32_t FourCharCode(const char (&code)[5]) {
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// Everything the device model reads about one device, fetched in one query.
struct AudioDeviceInfo {
    std::string name;
    std::string uid;                             // persistent across runs of the system
    uint32_t inputStreams = 0;                   // 0: the device has no input side
    uint32_t outputStreams = 0;                  // 0: the device has no output side
    std::vector<std::string> inputChannelNames;  // one per input channel; "" where the device names none
    std::vector<std::string> outputChannelNames; // one per output channel; "" where the device names none
    double nominalSampleRate = 0;                // Hz, as the system reports it
    double actualSampleRate = 0;                 // Hz
    std::vector<AudioSampleRateRange> availableSampleRates;
    uint32_t bufferFrameSize = 0; // frames per I/O block
    uint32_t transportType = 0;   // four-character code, 0 when unknown

    const std::vector<std::string>& channelNames(AudioDirection direction) const {
        return direction == AudioDirection::Input ? inputChannelNames : outputChannelNames;
    }
    uint32_t streams(AudioDirection direction) const {
        return direction == AudioDirection::Input ? inputStreams : outputStreams;
    }
};
