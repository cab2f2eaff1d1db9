#pragma once

#include <cstddef>
#include <vector>

// The time window "050_40Hz.wav" at the analysis rate. Index 0 is 5 ms before
// the impulse (kWindowPreRoll samples). The window rises over the first 4 ms of
// that pre-roll and is flat over the last millisecond, so the impulse and its
// sub-millisecond ringing are weighed fully; it falls over its second half to
// zero at kWindowLength, the middle of the 32768-sample period.
constexpr size_t kWindowPreRoll = 480;
constexpr size_t kWindowRise = 384;
constexpr size_t kWindowLength = 16384;
constexpr size_t kWindowFall = 8192;

// kWindowLength integer samples of the 24-bit scale, full scale at the top.
std::vector<double> MakeTimeWindow();
