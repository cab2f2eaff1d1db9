#pragma once

#include <cstddef>
#include <vector>

// The inverse sweep "tsi48.wav" at the analysis rate: the sweep's period is
// kInversePeriod samples there, once the 48 kHz recording is zero-stuffed.
constexpr size_t kInversePeriod = 32768;
constexpr double kAnalysisRate = 96000.0;

// The circular inverse of one zero-stuffed period of the sweep (integer
// samples of the 24-bit scale, kInversePeriod of them). Circularly convolved
// with the zero-stuffed period it gives an impulse at sample 0, flat from 10 Hz
// to 21 kHz and zero from 23.5 kHz on, so the images that zero-stuffing puts
// above 24 kHz are rejected. Its largest sample is at
// -6 dBFS so that rounding to 24 bits costs nothing measurable; the height of
// the impulse does not matter, the deconvolution scales its result to full scale.
std::vector<double> MakeInverseSweep(const std::vector<double>& sweepPeriod);
