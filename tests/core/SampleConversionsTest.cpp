/*
 * Pins down the 24-bit sample conversions byte by byte, low byte first. Float to 24-bit clips
 * values and writes the clipped value back into the source. Double to 24-bit truncates, and 24-bit
 * to float uses the filter scale where 0x400000 is unity. 24-bit to double works with a stride and
 * is round-tripped over values spread across the full range.
 */
#include "core/SampleConversions.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using Triple = std::array<uint8_t, 3>;

TEST(SampleConversions, FloatToInt24ClipsTheSourceAndTruncates) {
    struct Case {
        float in;
        float sourceAfter;
        Triple bytes;
    };
    const Case cases[] = {
        {1.5f, 1.0f, {0xFF, 0xFF, 0x7F}},   // 8388607
        {1.0f, 1.0f, {0xFF, 0xFF, 0x7F}},   // 8388607
        {-1.0f, -1.0f, {0x00, 0x00, 0x80}}, // -8388608
        {-3.0f, -1.0f, {0x00, 0x00, 0x80}}, // clipped, then -8388608
        {0.5f, 0.5f, {0xFF, 0xFF, 0x3F}},   // 1073741823 >> 8 = 4194303
        {-0.5f, -0.5f, {0x00, 0x00, 0xC0}}, // -1073741823 >> 8 = -4194304 (arithmetic shift)
        {0.0f, 0.0f, {0x00, 0x00, 0x00}},
        {1e-9f, 1e-9f, {0x00, 0x00, 0x00}}, // 2.1 truncates to 2, shifted away
    };
    std::vector<float> source;
    for (const Case& c : cases)
        source.push_back(c.in);
    // The 0xAA fill exposes any byte the conversion fails to write.
    std::vector<uint8_t> packed(3 * source.size(), 0xAA);
    ArrFloat32_To_Int24(source.data(), packed.data(), source.size());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].in);
        // Clipping happens in place, so the source array is checked as well.
        EXPECT_EQ(source[i], cases[i].sourceAfter);
        EXPECT_EQ(Triple({packed[3 * i], packed[3 * i + 1], packed[3 * i + 2]}), cases[i].bytes);
    }
}

TEST(SampleConversions, DoubleTo24bitTruncatesTowardZeroWithoutClipping) {
    // -1.7 truncates to -1, which sign-extends to all ones; 4194304.9 truncates to 0x400000.
    const double source[] = {-1.7, 4194304.9, 8388607.0, -8388608.0, 0.99, -1.0};
    const Triple expected[] = {{0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x40}, {0xFF, 0xFF, 0x7F},
                               {0x00, 0x00, 0x80}, {0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}};
    uint8_t packed[3 * std::size(source)];
    DoubleTo24bit(source, std::size(source), packed);
    for (size_t i = 0; i < std::size(source); ++i)
        EXPECT_EQ(Triple({packed[3 * i], packed[3 * i + 1], packed[3 * i + 2]}), expected[i]) << source[i];
}

TEST(SampleConversions, Int24ToFilterScale) {
    // 0x800000 is the most negative code: -8388608 / 4194304 gives -2.
    const struct {
        Triple bytes;
        float value;
    } cases[] = {
        {{0x00, 0x00, 0x40}, 1.0f},
        {{0x00, 0x00, 0xC0}, -1.0f},
        {{0x00, 0x00, 0x80}, -2.0f},
        {{0xFF, 0xFF, 0x7F}, float(8388607.0 / 4194304.0)},
        {{0x01, 0x00, 0x00}, float(1.0 / 4194304.0)},
        {{0xFF, 0xFF, 0xFF}, float(-1.0 / 4194304.0)},
    };
    for (const auto& c : cases) {
        float out = 0;
        Int24_To_Float32Filter(c.bytes.data(), &out);
        EXPECT_EQ(out, c.value);
    }
    float justUnderTwo = 0;
    const Triple max = {0xFF, 0xFF, 0x7F};
    Int24_To_Float32Filter(max.data(), &justUnderTwo);
    // The largest code maps just below 2.0, so the filter scale spans [-2, 2).
    EXPECT_LT(justUnderTwo, 2.0f);
}

TEST(SampleConversions, Int24ToDoubleSignExtendsAtTheStride) {
    const uint8_t packed[] = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 0x00};
    std::vector<double> out(8, -99.0);
    // Stride 2 fills every other double and leaves the -99 markers; bytes 34 12 00 read as 0x1234,
    // which is 4660.
    Int24Arr_To_Double64(packed, out.data(), 4, 2);
    EXPECT_EQ(out, (std::vector<double>{8388607.0, -99.0, -8388608.0, -99.0, -1.0, -99.0, 4660.0, -99.0}));

    // Round trip through DoubleTo24bit for every 24-bit value's sign pattern.
    std::vector<double> values;
    // Steps of 65521 visit 257 values from -8388608 upward, reaching both signs and values near
    // each end.
    for (int32_t v = -8388608; v <= 8388607; v += 65521)
        values.push_back(v);
    std::vector<uint8_t> bytes(3 * values.size());
    DoubleTo24bit(values.data(), values.size(), bytes.data());
    std::vector<double> back(values.size());
    Int24Arr_To_Double64(bytes.data(), back.data(), back.size(), 1);
    EXPECT_EQ(back, values);
}
