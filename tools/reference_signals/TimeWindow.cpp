#include "tools/reference_signals/TimeWindow.h"
#include "core/SampleScales.h"

#include <cmath>
#include <numbers>

namespace {

// Half a Hann window: 0 at x = 0, 1 at x = 1.
double HalfHann(double x) {
    const double s = std::sin(std::numbers::pi / 2 * x);
    return s * s;
}

} // namespace

// The length trades bass resolution against the noise test. The backward noise
// window starts where this one ends (149 ms after the impulse) and sees a room's
// decay weighed by the fall: with a reverberation time of 0.6 s the decay leaves
// 26 dB less energy there than in the response window, 52 dB at 0.3 s. The full
// 16384 samples would resolve only a little finer (8.8 instead of 10.0 Hz noise
// bandwidth) but let the decay of ordinary 0.3 to 0.4 s rooms trip the per-bin
// noise test far more often.
std::vector<double> MakeTimeWindow() {
    std::vector<double> window(kWindowLength);
    const double fallLength = double(kWindowLength - kWindowFallStart);
    for (size_t i = 0; i < kWindowLength; ++i) {
        double w = 1.0;
        if (i < kWindowRise)
            w = HalfHann((double(i) + 0.5) / double(kWindowRise));
        else if (i >= kWindowFallStart)
            w = HalfHann((double(kWindowLength - i) - 0.5) / fallLength);
        window[i] = std::round(kInt24Max * w);
    }
    return window;
}
