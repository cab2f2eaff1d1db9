#include "measurement/DemoRoom.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace {

constexpr double kSpeedOfSound = 343.0;
constexpr double kDistance = 2.0;           // loudspeaker to microphone, metres
constexpr double kLengthSeconds = 0.4;      // the tail is 50 dB down by then, below any room noise
constexpr double kFadeSeconds = 0.02;       // cosine fade at the cut
constexpr double kTailOnsetSeconds = 0.008; // after the direct sound: the diffuse field builds up
constexpr double kTailRiseSeconds = 0.012;
constexpr double kTailToDirectEnergy = 4.0; // -6 dB direct-to-reverberant at 2 m
constexpr double kCrossoverHz = 1500.0;     // between the bass and the treble decay
constexpr double kBassReverberation = 0.5;  // seconds
constexpr double kTrebleReverberation = 0.38;

// One loudspeaker's own paths and room modes.
struct Speaker {
    struct Path {
        double delayMs; // after the direct sound
        double gain;    // relative to the direct sound
    };
    Path reflections[6];
    double modeHz[2];
    double modeDb[2];
    unsigned tailSeed;
};

constexpr Speaker kSpeakers[] = {
    {{{2.8, 0.45}, {3.6, -0.3}, {4.3, 0.35}, {7.9, 0.25}, {11.6, 0.2}, {14.2, 0.15}},
     {52.0, 118.0},
     {8.0, 5.0},
     2024},
    {{{2.6, 0.45}, {4.1, 0.38}, {5.2, -0.28}, {6.8, 0.3}, {12.9, 0.18}, {16.0, 0.12}},
     {63.0, 141.0},
     {7.0, 4.0},
     2025},
};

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

    static Biquad HighPass(double f, double q, double rate) {
        const double w = 2 * std::numbers::pi * f / rate;
        const double alpha = std::sin(w) / (2 * q);
        const double c = std::cos(w);
        return Normalised((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
    }

    static Biquad LowPass(double f, double q, double rate) {
        const double w = 2 * std::numbers::pi * f / rate;
        const double alpha = std::sin(w) / (2 * q);
        const double c = std::cos(w);
        return Normalised((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
    }

    static Biquad Peak(double f, double q, double gainDb, double rate) {
        const double a = std::pow(10.0, gainDb / 40);
        const double w = 2 * std::numbers::pi * f / rate;
        const double alpha = std::sin(w) / (2 * q);
        const double c = std::cos(w);
        return Normalised(1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a);
    }

    static Biquad HighShelf(double f, double gainDb, double rate) {
        const double a = std::pow(10.0, gainDb / 40);
        const double w = 2 * std::numbers::pi * f / rate;
        const double alpha = std::sin(w) / 2 * std::sqrt(2.0); // shelf slope 1
        const double c = std::cos(w);
        const double r = 2 * std::sqrt(a) * alpha;
        return Normalised(a * ((a + 1) + (a - 1) * c + r), -2 * a * ((a - 1) + (a + 1) * c),
                          a * ((a + 1) + (a - 1) * c - r), (a + 1) - (a - 1) * c + r,
                          2 * ((a - 1) - (a + 1) * c), (a + 1) - (a - 1) * c - r);
    }
};

// Decaying Gaussian noise from onset on, rising over the first
// kTailRiseSeconds, falling 60 dB over reverberation seconds.
std::vector<double> DecayingNoise(size_t length, size_t onset, double reverberation, double rate,
                                  std::mt19937& generator) {
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> tail(length, 0.0);
    const double decayPerSample = std::log(1000.0) / (reverberation * rate);
    const double rise = kTailRiseSeconds * rate;
    for (size_t n = onset; n < length; ++n)
        tail[n] = std::min(1.0, double(n - onset) / rise) * std::exp(-decayPerSample * double(n - onset)) *
                  noise(generator);
    return tail;
}

// The diffuse tail: the bass decays slower than the treble, as furnishings
// absorb high frequencies best. Scaled to kTailToDirectEnergy.
std::vector<double> DiffuseTail(size_t length, size_t onset, double rate, unsigned seed) {
    std::mt19937 generator(seed);
    std::vector<double> bass = DecayingNoise(length, onset, kBassReverberation, rate, generator);
    std::vector<double> treble = DecayingNoise(length, onset, kTrebleReverberation, rate, generator);
    for (int i = 0; i < 2; ++i) { // fourth order both ways
        Biquad::LowPass(kCrossoverHz, std::numbers::sqrt2 / 2, rate).Run(bass);
        Biquad::HighPass(kCrossoverHz, std::numbers::sqrt2 / 2, rate).Run(treble);
    }
    double energy = 0.0;
    for (size_t n = 0; n < length; ++n) {
        bass[n] += treble[n];
        energy += bass[n] * bass[n];
    }
    const double gain = energy > 0.0 ? std::sqrt(kTailToDirectEnergy / energy) : 0.0;
    for (double& v : bass)
        v *= gain;
    return bass;
}

} // namespace

std::vector<double> DemoRoomImpulseResponse(int channel, double sampleRate) {
    const Speaker& speaker = kSpeakers[channel == 1 ? 1 : 0];
    const size_t length = size_t(kLengthSeconds * sampleRate);
    const size_t direct = size_t(std::lround(kDistance / kSpeedOfSound * sampleRate));
    std::vector<double> room =
        DiffuseTail(length, direct + size_t(kTailOnsetSeconds * sampleRate), sampleRate, speaker.tailSeed);
    room[direct] += 1.0;
    for (const Speaker::Path& path : speaker.reflections)
        room[direct + size_t(std::lround(path.delayMs * sampleRate / 1000.0))] += path.gain;

    // The loudspeaker and the room's modes colour every path alike.
    const Biquad chain[] = {
        Biquad::HighPass(45.0, 0.5412, sampleRate), // the woofer's roll-off: fourth-order Butterworth
        Biquad::HighPass(45.0, 1.3066, sampleRate),
        Biquad::Peak(speaker.modeHz[0], 5.0, speaker.modeDb[0], sampleRate),      // axial room mode
        Biquad::Peak(speaker.modeHz[1], 6.0, speaker.modeDb[1], sampleRate),      // tangential mode
        Biquad::HighShelf(6000.0, -2.0, sampleRate),                              // the tweeter's gentle tilt
        Biquad::LowPass(std::min(20000.0, 0.45 * sampleRate), 0.707, sampleRate), // the end of its range
    };
    for (const Biquad& section : chain)
        section.Run(room);

    const size_t fade = size_t(kFadeSeconds * sampleRate);
    for (size_t i = 0; i < fade; ++i)
        room[length - 1 - i] *= 0.5 - 0.5 * std::cos(std::numbers::pi * double(i) / double(fade));
    double peak = 0.0;
    for (double v : room)
        peak = std::max(peak, std::abs(v));
    for (double& v : room)
        v /= peak;
    return room;
}
