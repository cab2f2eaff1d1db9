#include "tools/reference_signals/TimeWindow.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kFullScale = 8388607.0;

// Half a Hann window: 0 at x = 0, 1 at x = 1.
double HalfHann(double x) {
    const double s = std::sin(std::numbers::pi / 2 * x);
    return s * s;
}

} // namespace

// The length is the longest the period allows: the backward noise window then
// starts 166 ms after the impulse, and with a fall as long as the flat part,
// a room whose reverberation time is 0.6 s leaves 21.6 dB less of its decay in
// the noise window than in the response window, so the decay alone stays
// clear of the analysis' 10 dB noise margin.
std::vector<double> MakeTimeWindow() {
    std::vector<double> window(kWindowLength);
    for (size_t i = 0; i < kWindowLength; ++i) {
        double w = 1.0;
        if (i < kWindowRise)
            w = HalfHann((double(i) + 0.5) / double(kWindowRise));
        else if (i >= kWindowLength - kWindowFall)
            w = HalfHann((double(kWindowLength - i) - 0.5) / double(kWindowFall));
        window[i] = std::round(kFullScale * w);
    }
    return window;
}
