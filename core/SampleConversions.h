#pragma once

#include <cstddef>
#include <cstdint>

// Packed 24-bit samples are three bytes, least significant first, two's complement.

// Truncation toward zero; saturates outside the int32 range (and maps NaN to 0)
// where a plain cast would be undefined.
int32_t TruncateToInt32(double value);

// The value its low 24 bits give as a signed 24-bit sample (what packing and
// unpacking it would give).
int32_t WrapToInt24(int32_t value);

// Sign-extends count packed samples into doubles of the 24-bit integer scale,
// sample i at destination[i * stride]; the elements in between are untouched.
void Int24Arr_To_Double64(const uint8_t* source, double* destination, size_t count, uint16_t stride);

// Full-scale floats to packed 24-bit. Clips the source array itself to [-1, 1]
// first, so 1.0 becomes 8388607 and -1.0 becomes -8388608.
void ArrFloat32_To_Int24(float* source, uint8_t* destination, size_t count);

// Doubles of the 24-bit integer scale to packed 24-bit, truncated toward zero,
// without clipping (callers keep the range).
void DoubleTo24bit(const double* source, size_t count, uint8_t* destination);

// One packed sample to the filter scale: 4194304 (2^22) becomes 1.0.
void Int24_To_Float32Filter(const uint8_t* source, float* destination);
