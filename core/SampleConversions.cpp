/*
 * Converts between packed three-byte samples and doubles or floats. ReadInt24 and WriteInt24
 * handle the bytes, TruncateToInt32 keeps every double-to-integer cast defined, and the array
 * functions step through the packed data three bytes per sample.
 */
#include "core/SampleConversions.h"

#include <cmath>

namespace {

int32_t ReadInt24(const uint8_t* p) {
    // Bytes into bits 8..31, then an arithmetic shift sign-extends.
    const uint32_t word = uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24;
    // For the bytes FF FF FF the word is 0xFFFFFF00, and the shift gives -1.
    return int32_t(word) >> 8;
}

void WriteInt24(uint8_t* p, int32_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
}

} // namespace

int32_t TruncateToInt32(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return int32_t(value);
}

int32_t WrapToInt24(int32_t value) {
    // 8388608 keeps only bit 23, which lands in the sign bit, so it comes back as -8388608.
    return int32_t(uint32_t(value) << 8) >> 8;
}

void Int24Arr_To_Double64(const uint8_t* source, double* destination, size_t count, uint16_t stride) {
    for (size_t i = 0; i < count; ++i)
        destination[i * stride] = double(ReadInt24(source + 3 * i));
}

void ArrFloat32_To_Int24(float* source, uint8_t* destination, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (source[i] > 1.0f)
            source[i] = 1.0f;
        else if (source[i] < -1.0f)
            source[i] = -1.0f;
        const int32_t v = TruncateToInt32(double(source[i]) * 2147483647.0);
        // 1.0 gives 2147483647, shifted to 8388607; -1.0 gives -2147483647, shifted to -8388608.
        WriteInt24(destination + 3 * i, v >> 8);
    }
}

void DoubleTo24bit(const double* source, size_t count, uint8_t* destination) {
    for (size_t i = 0; i < count; ++i)
        WriteInt24(destination + 3 * i, TruncateToInt32(source[i]));
}

void Int24_To_Float32Filter(const uint8_t* source, float* destination) {
    // A sample of 4194304 puts 2^30 in the word, which the factor scales to 1.0.
    const uint32_t word = uint32_t(source[0]) << 8 | uint32_t(source[1]) << 16 | uint32_t(source[2]) << 24;
    *destination = float(double(int32_t(word)) * 9.313225746154785e-10);
}
