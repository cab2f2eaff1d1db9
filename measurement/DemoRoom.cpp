#include "measurement/DemoRoom.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace {

constexpr double kRate = 48000.0;
constexpr size_t kLength = 14400;    // 0.3 s
constexpr size_t kDirectSound = 144; // 3 ms from loudspeaker to microphone
constexpr size_t kTailStart = 576;   // 12 ms: the diffuse field builds up
constexpr double kReverberationTime = 0.25;
constexpr double kTailLevel = 0.025; // relative to the direct sound
constexpr size_t kFadeOut = 480;     // 10 ms cosine fade at the cut

// One biquad section (RBJ audio-EQ cookbook), run in place.
struct Biquad {
    double b0, b1, b2, a1, a2;

    void Run(std::vector<double>& x) const {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : x) {
            const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            v = y;
        }
    }

    static Biquad Normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
        return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
    }

    static Biquad HighPass(double f, double q) {
        const double w = 2 * std::numbers::pi * f / kRate;
        const double alpha = std::sin(w) / (2 * q);
        const double c = std::cos(w);
        return Normalised((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
    }

    static Biquad LowPass(double f, double q) {
        const double w = 2 * std::numbers::pi * f / kRate;
        const double alpha = std::sin(w) / (2 * q);
        const double c = std::cos(w);
        return Normalised((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
    }

    static Biquad Peak(double f, double q, double gainDb) {
        const double a = std::pow(10.0, gainDb / 40);
        const double w = 2 * std::numbers::pi * f / kRate;
        const double alpha = std::sin(w) / (2 * q);
        const double c = std::cos(w);
        return Normalised(1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a);
    }

    static Biquad HighShelf(double f, double gainDb) {
        const double a = std::pow(10.0, gainDb / 40);
        const double w = 2 * std::numbers::pi * f / kRate;
        const double alpha = std::sin(w) / 2 * std::sqrt(2.0); // shelf slope 1
        const double c = std::cos(w);
        const double r = 2 * std::sqrt(a) * alpha;
        return Normalised(a * ((a + 1) + (a - 1) * c + r), -2 * a * ((a - 1) + (a + 1) * c),
                          a * ((a + 1) + (a - 1) * c - r), (a + 1) - (a - 1) * c + r,
                          2 * ((a - 1) - (a + 1) * c), (a + 1) - (a - 1) * c - r);
    }
};

// The reverberant tail: decaying noise, duller as it goes on.
std::vector<double> Tail() {
    std::vector<double> tail(kLength, 0.0);
    std::mt19937 generator(2024);
    std::normal_distribution<double> noise(0.0, 1.0);
    const double decayPerSample = std::log(1000.0) / (kReverberationTime * kRate); // -60 dB over RT60
    for (size_t n = kTailStart; n < kLength; ++n) {
        const double rise = std::min(1.0, double(n - kTailStart) / 240.0);
        tail[n] = kTailLevel * rise * std::exp(-decayPerSample * double(n - kTailStart)) * noise(generator);
    }
    Biquad::LowPass(8000.0, 0.707).Run(tail);
    return tail;
}

} // namespace

std::vector<double> DemoRoomImpulseResponse() {
    std::vector<double> room = Tail();
    const struct {
        double delayMs; // after the direct sound
        double gain;
    } paths[] = {
        {0.0, 1.0},   // direct sound
        {2.4, 0.3},   // floor
        {4.1, 0.15},  // side wall
        {6.2, 0.1},   // ceiling
        {9.3, 0.08},  // back wall
        {13.8, 0.05}, // side wall, twice
    };
    for (const auto& path : paths)
        room[kDirectSound + size_t(std::lround(path.delayMs * kRate / 1000.0))] += path.gain;

    // The loudspeaker and the room's modes colour every path alike.
    const Biquad chain[] = {
        Biquad::HighPass(40.0, 0.8),     // the woofer's roll-off
        Biquad::Peak(47.0, 4.0, 7.0),    // axial room mode
        Biquad::Peak(118.0, 5.0, 4.0),   // tangential mode
        Biquad::Peak(320.0, 2.0, -2.5),  // a soft dip from the desk
        Biquad::HighShelf(5000.0, -3.0), // the tweeter's gentle tilt
        Biquad::LowPass(21000.0, 0.707), // the end of the tweeter's range
    };
    for (const Biquad& section : chain)
        section.Run(room);

    for (size_t i = 0; i < kFadeOut; ++i)
        room[kLength - 1 - i] *= 0.5 - 0.5 * std::cos(std::numbers::pi * double(i) / kFadeOut);
    double peak = 0.0;
    for (double v : room)
        peak = std::max(peak, std::abs(v));
    for (double& v : room)
        v /= peak;
    return room;
}
