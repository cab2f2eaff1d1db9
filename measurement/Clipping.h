#pragma once

#include <cstddef>
#include <cstdint>

// A recording clipped when the level was set too high: its samples sit at
// full scale for several samples in a row. Music or a sweep passes through
// full scale for at most one sample at a time without being clipped.
inline constexpr double kClipLevel = 0.999;     // of full scale
inline constexpr size_t kClippedRunSamples = 3; // consecutive samples at or above kClipLevel

// Runs of at least kClippedRunSamples consecutive samples whose absolute value
// reaches kClipLevel * fullScale, reading samples[i * stride] for i < count.
size_t CountClippedRuns(const double* samples, size_t count, size_t stride, double fullScale);

// True when a sample of the block reaches full scale (kClipLevel of 1.0): a
// microphone level test warns at once.
bool ReachesFullScale(const float* samples, size_t count);
