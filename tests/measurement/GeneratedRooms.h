#pragma once

#include <cstdint>
#include <vector>

namespace roomfit::test {

// A loudspeaker in an ordinary living room, made up from a seed: a shoebox of
// 3 to 8 m with the loudspeaker and the microphone 1 to 4 m apart, the direct
// sound and the walls' first and second reflections as image sources, a
// diffuse tail with a reverberation time of 0.2 to 0.6 s at the level the
// room's critical distance gives, and a woofer rolling off at 35 to 60 Hz.
struct GeneratedRoom {
    std::vector<double> impulseResponse; // at 48 kHz, peak 1
    double reverberationSeconds;
    double distanceMetres;
};

GeneratedRoom GenerateRoom(uint32_t seed);

// The recording as a microphone on a clock ppm parts per million fast hears it
// (negative: slow): read between the samples by a windowed sinc.
std::vector<float> ResampleByClockDrift(const std::vector<float>& recording, double ppm);

// White Gaussian noise of the given RMS level (dBFS) added to the recording.
std::vector<float> AddNoise(std::vector<float> recording, double rmsDbfs, uint32_t seed);

} // namespace roomfit::test
