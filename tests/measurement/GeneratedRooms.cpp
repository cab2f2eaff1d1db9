#include "tests/measurement/GeneratedRooms.h"

#include "tests/measurement/RoomTestSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>

namespace roomfit::test {
namespace {

constexpr double kRate = 48000.0;
constexpr double kSpeedOfSound = 343.0;

// A point in the room, metres.
struct Point {
    double x, y, z;
};

double Distance(const Point& a, const Point& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Adds a band-limited impulse of the given gain at a fractional delay
// (a Hann-windowed sinc, 32 samples either side).
void AddArrival(std::vector<double>& response, double delaySamples, double gain) {
    const long centre = std::lround(delaySamples);
    for (long n = centre - 32; n <= centre + 32; ++n) {
        if (n < 0 || n >= long(response.size()))
            continue;
        const double x = double(n) - delaySamples;
        const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * x / 33.0);
        response[size_t(n)] += gain * sinc * window;
    }
}

// Second-order high-pass (bilinear transform of a Butterworth section), in place.
void HighPass(std::vector<double>& x, double cornerHz) {
    const double k = std::tan(std::numbers::pi * cornerHz / kRate);
    const double b[3] = {1.0, -2.0, 1.0};
    const double a[3] = {1.0 + std::numbers::sqrt2 * k + k * k, 2.0 * (k * k - 1.0),
                         1.0 - std::numbers::sqrt2 * k + k * k};
    RunBiquad(x, b, a);
}

} // namespace

GeneratedRoom GenerateRoom(uint32_t seed) {
    std::mt19937 generator(seed);
    const auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(generator);
    };
    const Point size{uniform(3.0, 8.0), uniform(3.0, 6.0), uniform(2.4, 3.0)};
    const double reverberation = uniform(0.2, 0.6);
    const double reflection = uniform(0.6, 0.85); // wall reflection factor of the sound pressure

    // The loudspeaker near a wall, the listening place 1 to 4 m away.
    const Point speaker{uniform(0.4, size.x - 0.4), uniform(0.3, 0.8), uniform(0.8, 1.1)};
    Point microphone{};
    double distance = 0.0;
    do {
        microphone = {uniform(0.5, size.x - 0.5), uniform(0.5, size.y - 0.5), uniform(1.0, 1.3)};
        distance = Distance(speaker, microphone);
    } while (distance < 1.0 || distance > 4.0);

    const size_t length = size_t(std::ceil((reverberation * 1.4 + 0.02) * kRate));
    std::vector<double> response(length, 0.0);
    const double directDelay = distance / kSpeedOfSound * kRate;

    // Image sources up to the second order: mirror the loudspeaker in the walls.
    for (int ix = -2; ix <= 2; ++ix)
        for (int iy = -2; iy <= 2; ++iy)
            for (int iz = -2; iz <= 2; ++iz) {
                const int order = std::abs(ix) + std::abs(iy) + std::abs(iz);
                if (order > 2)
                    continue;
                // Image coordinate along one axis: even i shifts by i walls, odd i
                // mirrors in the wall at 0 (i = -1) or at the far side (i = 1).
                const auto image = [](double p, double wall, int i) {
                    return i % 2 == 0 ? p + i * wall : (i + 1) * wall - p;
                };
                const Point source{image(speaker.x, size.x, ix), image(speaker.y, size.y, iy),
                                   image(speaker.z, size.z, iz)};
                const double path = Distance(source, microphone);
                AddArrival(response, path / kSpeedOfSound * kRate,
                           std::pow(reflection, order) * distance / path);
            }

    // The diffuse tail: its energy stands to the direct sound's as
    // (distance / critical distance)^2, Sabine's critical distance for a
    // loudspeaker of directivity 2.
    const double volume = size.x * size.y * size.z;
    const double criticalDistance = 0.057 * std::sqrt(2.0 * volume / reverberation);
    const double tailEnergy = (distance / criticalDistance) * (distance / criticalDistance);
    const double decay = std::log(1000.0) / (reverberation * kRate); // amplitude, -60 dB over the time
    const size_t tailStart = size_t(directDelay + 0.008 * kRate);
    std::normal_distribution<double> gaussian(0.0, 1.0);
    std::vector<double> tail(length, 0.0);
    double energy = 0.0;
    for (size_t n = tailStart; n < length; ++n) {
        const double rise = std::min(1.0, double(n - tailStart) / (0.01 * kRate));
        tail[n] = rise * std::exp(-decay * double(n - tailStart)) * gaussian(generator);
        energy += tail[n] * tail[n];
    }
    const double tailGain = std::sqrt(tailEnergy / energy);
    for (size_t n = 0; n < length; ++n)
        response[n] += tailGain * tail[n];

    HighPass(response, uniform(35.0, 60.0));
    const double peak = std::abs(*std::max_element(
        response.begin(), response.end(), [](double a, double b) { return std::abs(a) < std::abs(b); }));
    for (double& v : response)
        v /= peak;
    return {std::move(response), reverberation, distance};
}

std::vector<float> ResampleByClockDrift(const std::vector<float>& recording, double ppm) {
    // A Kaiser-windowed sinc in a table of phases, read with linear
    // interpolation between them: exact to far below the noise.
    constexpr long half = 24;
    constexpr size_t phases = 1024;
    std::vector<double> table((phases + 1) * 2 * half);
    for (size_t phase = 0; phase <= phases; ++phase)
        for (long m = -half + 1; m <= half; ++m) {
            const double x = double(phase) / phases - double(m); // position minus tap
            const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            const double t = x / double(half);
            const double window = std::cyl_bessel_i(0.0, 9.0 * std::sqrt(std::max(0.0, 1.0 - t * t))) /
                                  std::cyl_bessel_i(0.0, 9.0);
            table[phase * 2 * half + size_t(m + half - 1)] = sinc * window;
        }
    const double step = 1.0 / (1.0 + ppm * 1e-6); // input samples per output sample
    std::vector<float> out(recording.size());
    for (size_t n = 0; n < out.size(); ++n) {
        const double position = double(n) * step;
        const long base = long(std::floor(position));
        const double where = (position - double(base)) * phases;
        const size_t phase = std::min(size_t(where), phases - 1);
        const double blend = where - double(phase);
        const double* low = &table[phase * 2 * half];
        const double* high = low + 2 * half;
        double sum = 0.0;
        for (long m = -half + 1; m <= half; ++m) {
            const long index = base + m;
            if (index < 0 || index >= long(recording.size()))
                continue;
            const size_t t = size_t(m + half - 1);
            sum += recording[size_t(index)] * (low[t] + blend * (high[t] - low[t]));
        }
        out[n] = float(sum);
    }
    return out;
}

std::vector<float> AddNoise(std::vector<float> recording, double rmsDbfs, uint32_t seed) {
    std::mt19937 generator(seed);
    std::normal_distribution<double> gaussian(0.0, std::pow(10.0, rmsDbfs / 20.0));
    for (float& v : recording)
        v += float(gaussian(generator));
    return recording;
}

} // namespace roomfit::test
