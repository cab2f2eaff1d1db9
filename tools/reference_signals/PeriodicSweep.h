#pragma once

#include <cstddef>
#include <vector>

// The test sweep "ts.wav": a sweep that repeats every kSweepPeriod samples at
// kSweepRate, designed over one period in the frequency domain so that the
// periodic signal has exactly the chosen magnitude in every bin.
constexpr size_t kSweepPeriod = 16384;
constexpr double kSweepRate = 48000.0;

// One period in the 24-bit integer scale (integer values), peak just below -1 dBFS.
std::vector<double> MakePeriodicSweep();
