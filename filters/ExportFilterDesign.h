#pragma once

#include <cstdint>
#include <vector>

// The minimum-phase FIR of a filter file: n taps in the filter scale (a flat
// correction is an impulse of 4194304, the peak never above 8388607) whose
// magnitude follows magnitudes[0 ... n], the bins of a 2n-point spectrum.
// Unlike the in-memory filters, the minimum-phase spectrum is quantised to
// millionths before its three-tap smoothing, which weighs the response in time
// by 1 + cos(pi * t / n). Empty when n is 0, FFTW cannot plan, or a magnitude
// leaves the spectrum without a finite value (a zero has no logarithm).
std::vector<double> DesignExportFilter(const double* magnitudes, uint32_t n);
