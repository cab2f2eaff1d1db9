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

// The noise spectrum, in dB after multiplying by scale (the factor that
// normalised the response), on the scale of the summed response of the same
// periods. Each period's segment just before the next impulse, weighted by the
// time window running backward, is taken as its difference from the same
// segment one period earlier (divided by sqrt 2): the periodic part, the
// response and the room's reverberant decay, cancels and the noise remains.
// The earlier segment is delayed by the clock drift measured between the first
// and the last impulse, and each bin is corrected for the noise that
// neighbouring periods share through the inverse sweep. Empty when ComputeAPFR
// would fail.
std::vector<double> ComputeNoiseSpectrum(const double* deconvolved, size_t deconvolvedLength,
                                         const double* window, size_t windowLength, size_t period,
                                         uint32_t sampleRate, uint32_t skipSeconds, bool doubleSkip,
                                         double scale, const double* inverseSweep, size_t inverseSweepLength);

// Samples the impulse moves from one period to the next, measured between the
// first and the last analysed period with sub-sample precision; 0 when the
// periods cannot be located or the drift is below what matters.
double MeasurePeriodDrift(const double* deconvolved, size_t deconvolvedLength, size_t period,
                          uint32_t sampleRate, uint32_t skipSeconds, bool doubleSkip);

// For white noise at the recording, the expected literal backward-window power
// divided by the expected power of the difference of two such segments one
// period apart (divided by sqrt 2), per bin. The two differ because the
// inverse sweep is longer than a period: neighbouring periods share noise.
std::vector<double> SharedNoiseCorrection(const double* inverseSweep, size_t inverseSweepLength,
                                          const double* window, size_t windowLength, size_t period);
