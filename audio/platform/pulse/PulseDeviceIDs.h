#pragma once

#include "audio/platform/AudioDeviceInfo.h"

#include <cstdint>

// Sinks and sources are numbered separately by the server; our identifiers
// interleave them so that each is unique across both: sink n is 2n + 1,
// source n is 2n + 2 (0 is never a device).
inline AudioDeviceID PulseSinkID(uint32_t sinkIndex) {
    return 2 * sinkIndex + 1;
}
inline AudioDeviceID PulseSourceID(uint32_t sourceIndex) {
    return 2 * sourceIndex + 2;
}
inline bool IsPulseSinkID(AudioDeviceID id) {
    return id % 2 == 1;
}
inline uint32_t PulseIndexOfID(AudioDeviceID id) {
    return (id - 1) / 2;
}
