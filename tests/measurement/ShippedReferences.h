#pragma once

#include <vector>

namespace roomfit::test {

// The reference signals shipped in resources/: the test sweep "ts.wav" as it
// is played (every sample, full scale 1.0), and the inverse sweep and time
// window as the measurement object gets them (FilterManager).
struct References {
    std::vector<float> testSignal;
    std::vector<double> inverse;
    std::vector<double> window;
};

const References& Shipped();

} // namespace roomfit::test
