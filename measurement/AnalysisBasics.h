#pragma once

#include "core/FftwBuffer.h"
#include "core/SampleScales.h"

#include <cstddef>
#include <cstdint>
#include <fftw3.h>

// Fixed values of the analysis: it runs at 96 kHz and looks at the response
// through 32768-point transforms, so bin k stands for k * 2.9296875 Hz.
inline constexpr uint32_t kAnalysisRate = 96000;
inline constexpr size_t kSpectrumTransformLength = 32768;
inline constexpr size_t kSpectrumBins = kSpectrumTransformLength / 2 + 1; // 0 to 48000 Hz
inline constexpr double kBinWidthHz = 2.9296875;

// Unnormalised complex DFT of n points (direction FFTW_FORWARD = -1 or
// FFTW_BACKWARD = +1) into a new aligned buffer. The input is not const:
// planning flags other than FFTW_ESTIMATE let FFTW overwrite it while planning.
// Returns an empty buffer when n is not positive or FFTW cannot plan it.
FftwBuffer<fftw_complex> _ExecFFT(int n, fftw_complex* input, int direction, unsigned flags);

// Largest absolute value among the first count values, compared by squares
// from 0, and the index of its first occurrence (0 for an empty or all-zero
// array).
double _PeakABSValue(const double* values, size_t count, size_t* index = nullptr);
