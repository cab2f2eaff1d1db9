/*
 * Packs float samples into 24-bit bytes, writing only as many as both the recording and the buffer
 * hold.
 */
#include "measurement/RecordingConversion.h"

#include "core/SampleConversions.h"

#include <algorithm>

size_t ConvertRecordingToInt24(std::span<float> recording, uint8_t* buffer, size_t capacityInSamples) {
    const size_t count = std::min(recording.size(), capacityInSamples);
    ArrFloat32_To_Int24(recording.data(), buffer, count);
    return count;
}
