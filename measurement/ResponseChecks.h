#pragma once

#include <cstdint>

// Scales count power values so that their weighted mean over the band
// (weight sqrt(1000 / f), larger toward low frequencies) is about 1, then
// lowers the whole response when its largest value exceeds capDb. Returns the
// total factor applied (0 when the band sums to zero; values unchanged then).
// A band that is not 0 <= start < end <= 48000 Hz falls back to 200 to 5000 Hz.
double _normalize(uint32_t count, double* values, double bandStartHz, double bandEndHz, double capDb);

// The first and last bin whose level is at least levelDb and at least
// distanceDb above the noise (in dB; -100 dB when noise is null). start is
// count and end 0 when no bin qualifies. Returns start < end.
bool FindInterval(uint32_t& start, uint32_t& end, const double* response, const double* noise, uint32_t count,
                  double levelDb, double distanceDb);

// When a measurement is too noisy: noise fills whole stretches of bins, or
// reaches many bins here and there. A deep, narrow interference notch of the
// room (55 to 60 dB at a single bin, which the smoothed correction never sees)
// is neither: it touches one or two bins, and in a clean measurement of an
// ordinary room at most a few of the thousands in the interval.
inline constexpr uint32_t kNoisyRunBins = 3;         // adjacent bins within the abort distance
inline constexpr uint32_t kNoisyBinsPerThousand = 1; // more such bins than this, anywhere

// True when kNoisyRunBins adjacent bins of start <= k < end each lie no more
// than abortDb above the noise, or when more than kNoisyBinsPerThousand per
// thousand bins of the interval do. Sets noisy (never clears it) when a bin
// lies no more than warningDb above the noise (those within abortDb included).
bool IsIntervalNoisy(uint32_t start, uint32_t end, const double* response, const double* noise,
                     double abortDb, double warningDb, bool& noisy);

// True when start <= k < end holds every bin of the band that _normalize
// takes the reference level from (bandStartHz to bandEndHz, as it counts them).
bool IntervalHoldsNormalizationBand(uint32_t start, uint32_t end, double bandStartHz, double bandEndHz);
