#pragma once

#include <cstddef>
#include <vector>

// The time window "050_40Hz.wav" at the analysis rate. Index kWindowPreRoll
// (5 ms) is the impulse. The window rises over the first 4 ms, stays at full
// scale until 1 ms after the impulse, so the impulse and its sub-millisecond
// ringing are weighed fully, then falls as half a Hann window to zero at
// kWindowLength, well before the middle of the 32768-sample period.
constexpr size_t kWindowPreRoll = 480;
constexpr size_t kWindowRise = 384;
constexpr size_t kWindowFallStart = 576;
constexpr size_t kWindowLength = 14336;

// kWindowLength integer samples of the 24-bit scale, full scale at the top.
std::vector<double> MakeTimeWindow();
