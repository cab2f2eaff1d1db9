#pragma once

// The scales samples and filter taps travel in, each named once.

// Recordings and reference signals in the analysis: the 24-bit integer scale.
inline constexpr double kInt24FullScale = 8388608.0; // 2^23: a float sample of 1.0
inline constexpr double kInt24Max = 8388607.0;       // the largest 24-bit sample value

// Filter taps: gain 1.0 is 2^22, so a tap can boost by 6 dB before it leaves 24 bits.
inline constexpr double kFilterScaleUnity = 4194304.0;
