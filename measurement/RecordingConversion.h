#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Puts a float recording (full scale ±1.0) into a packed 24-bit recording of
// capacityInSamples samples: as many samples as both hold. A shorter
// recording leaves the rest of the buffer as it was (silence when it came
// fresh from CMeasurement::GetBuffer); a longer one is cut. Like
// ArrFloat32_To_Int24 it clips the recording's own samples to ±1.0.
// Returns the number of samples written.
size_t ConvertRecordingToInt24(std::span<float> recording, uint8_t* buffer, size_t capacityInSamples);
