#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Shortest deconvolved signal, in seconds after the skip, that the spectrum
// stages analyse.
inline constexpr int64_t kMinAnalysableSeconds = 2;

// Start of the first analysed period in a periodic impulse train: 5 ms
// (sampleRate / 200) before the largest of the first length - 1 values,
// moved by whole periods into the range period ... 2 * period. Returns -1 when
// the peak lies within the first 5 ms.
int64_t _PutRows(const double* signal, size_t length, size_t period, uint32_t sampleRate);

// The power spectra (kSpectrumBins values) of every complete period after the
// skip, windowed by the time window (none when window is null) and summed.
// status: kStageOk, kStageNoImpulse or kStageTooShort; empty on failure.
std::vector<double> ComputeAPFR(const double* window, size_t windowLength, const double* deconvolved,
                                size_t deconvolvedLength, uint32_t sampleRate, size_t period,
                                uint32_t skipSeconds, bool doubleSkip, int32_t& status);

// The summed power spectra of the same periods, each taken from the samples
// just before the next impulse with the time window running backward, in dB
// after multiplying by scale (the factor that normalised the response).
// Empty when ComputeAPFR would fail.
std::vector<double> ComputeNoiseSpectrum(const double* deconvolved, size_t deconvolvedLength,
                                         const double* window, size_t windowLength, size_t period,
                                         uint32_t sampleRate, uint32_t skipSeconds, bool doubleSkip,
                                         double scale);
