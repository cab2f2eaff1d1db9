/*
 * Counts clipped runs in a strided recording and tests a float block against full scale, both with
 * the threshold kClipLevel.
 */
#include "measurement/Clipping.h"

#include <cmath>

size_t CountClippedRuns(const double* samples, size_t count, size_t stride, double fullScale) {
    const double limit = kClipLevel * fullScale;
    // Most recordings never come near full scale: one quick look says so.
    bool reaches = false;
    for (size_t i = 0; i < count; ++i)
        reaches |= std::abs(samples[i * stride]) >= limit;
    if (!reaches)
        return 0;
    size_t runs = 0;
    size_t run = 0;
    for (size_t i = 0; i < count; ++i) {
        run = std::abs(samples[i * stride]) >= limit ? run + 1 : 0;
        // A run counts once, when it reaches exactly kClippedRunSamples. Five samples in a row at
        // the limit take run from 1 to 5 and add one at 3.
        if (run == kClippedRunSamples)
            ++runs;
    }
    return runs;
}

bool ReachesFullScale(const float* samples, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (std::abs(samples[i]) >= float(kClipLevel))
            return true;
    return false;
}
