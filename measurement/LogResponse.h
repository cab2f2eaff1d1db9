#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The response on a log-frequency axis of 96 points per octave: point m
// stands for the position 2^(m / 96) - 1 on a fine linear axis of 32 points
// per response bin (524288 points for the 16385 response bins, 1825 log points).
inline constexpr uint32_t kFineAxisFactor = 32;
inline constexpr double kLogPointsPerOctave = 96.0;

// Raised-cosine interpolation by an integer factor: factor * (count - 1)
// values, point (j - 1) * factor + k blending values[j - 1] and values[j].
std::vector<double> _resample(const double* values, size_t count, uint32_t factor);

// Means of the linear-axis values per log-axis point; points that receive
// nothing (or sum to zero) take the value of the point below, or the next
// non-zero mean above when that is zero too.
std::vector<double> _ToLogScale(size_t count, const double* values);

// The 16385-bin response on the log axis: resampled, mapped, raised to the
// edge floor from both ends up to the first value reaching it, and clamped
// into [lowerClamp, upperClamp] except the last point. fineLength receives
// the fine axis length (524288).
std::vector<double> MakeLogFrequencyResponse(const double* response, double edgeFloor, double lowerClamp,
                                             double upperClamp, int32_t& fineLength);

// Hann moving average along the log axis over 192 / max(smoothing, 1) points
// (an even count, at least 2), centred on each point, with the ends held
// constant. Returns count values.
std::vector<double> SmoothLogResponse(size_t count, const double* values, int32_t smoothing);
