#pragma once

#include "core/FftwBuffer.h"

#include <cstddef>
#include <cstdint>
#include <fftw3.h>
#include <span>
#include <vector>

// Samples the log-axis curve at gridSize points of a linear grid over the fine
// axis (point i at position fineLength / gridSize * i), interpolating
// linearly between log points. The curve must reach the log point of the
// last grid position.
void _ToLinScale(const double* logCurve, double* grid, int32_t fineLength, uint32_t gridSize);

// The correction magnitudes for bins k = 0 ... n of a 2n-point spectrum at
// sampleRate (bin k at k * sampleRate / 2n): 1 / sqrt of the smoothed power
// response, smoothed with [1/4, 1/2, 1/4]. Returns n + 1 values; empty when
// the arguments leave no such grid (rates above 96 kHz, n = 0, or a curve too
// short for fineLength).
std::vector<double> MakeLinearCorrectionMagnitude(std::span<const double> logCurve, uint32_t n,
                                                  int32_t fineLength, uint32_t sampleRate);

// The minimum-phase spectrum of 2n bins whose magnitude is magnitudes[0 ... n]
// (bins of a 2n-point spectrum): the exponential of the transform of the real
// cepstrum of the log magnitude, folded onto positive times. A negative
// magnitude counts as its absolute value with a sign-flipped log. Empty when
// n is 0 or FFTW cannot plan the transforms.
FftwBuffer<fftw_complex> MinimumPhaseSpectrum(const double* magnitudes, uint32_t n);

// Re of the first n points of the unnormalised backward transform of a
// spectrum of 2n bins: the causal part of its impulse response. The spectrum
// is the transform's input and may be overwritten. Empty when the spectrum is
// not 2n bins long or FFTW cannot plan.
std::vector<double> CausalTapsFromSpectrum(FftwBuffer<fftw_complex>& spectrum, uint32_t n);

// Minimum-phase FIR of n taps whose magnitude is magnitudes[0 ... n] (bins of
// a 2n-point spectrum), through the real cepstrum, weighted in time by
// 1 + cos(pi * t / n). A magnitude of 1 everywhere gives an impulse of 4n.
std::vector<double> _GetMPFfromAPFR(const double* magnitudes, uint32_t n);

// The response a filter corrects, in dB, at 16385 frequencies k * 48000 / 32768
// Hz: from the first floor(2^exponent / divisor) taps (at most tapCount),
// relative to an impulse of 2^(exponent + 2). Empty for a divisor of 0 or an
// exponent outside 1 ... 15.
std::vector<double> MakeFilterGraph(const double* taps, size_t tapCount, uint32_t exponent, uint32_t divisor);

// Scales a filter made for a transform of 2n points to the filter scale
// (unity gain 4194304, with gainDb on top) and lowers it to 24-bit full scale
// if its peak would exceed it. Returns the headroom left in dB (negative when
// lowered). n = 0 leaves the taps unchanged and returns 0.
double NormalizeFilterGain(double* taps, size_t count, uint32_t n, double gainDb);
