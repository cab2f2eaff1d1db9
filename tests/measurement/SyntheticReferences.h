#pragma once

#include <vector>

namespace roomfit::test {

// Reference signals made in the test, by the rules the analysis relies on:
// a sweep repeating every 16384 samples at 48 kHz, the inverse of one
// zero-stuffed period at 96 kHz (flat from 10 Hz to 21 kHz, nothing above
// 23.5 kHz), and a time window at 96 kHz whose sample 480 is the impulse.
struct SyntheticReferences {
    std::vector<float> sweepPeriod; // full scale 1.0, peak -1 dBFS
    std::vector<double> inverse;    // 32768 values, 24-bit integer scale
    std::vector<double> window;     // 24-bit integer scale
};

const SyntheticReferences& Synthetic();

} // namespace roomfit::test
