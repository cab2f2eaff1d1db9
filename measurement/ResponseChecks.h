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

// True when a bin start <= k < end lies no more than abortDb above the noise.
// Sets noisy (never clears it) when a bin before that lies no more than
// warningDb above the noise.
bool IsIntervalNoisy(uint32_t start, uint32_t end, const double* response, const double* noise,
                     double abortDb, double warningDb, bool& noisy);
