/*
 * Tests RoomSimulator against direct sums. Process streams the room's convolution delayed by
 * kBlockLength samples, however the input is chunked. RecordLoop gives the steady state of a
 * signal looping through the room. SetNoise adds seeded white noise at an RMS level in dBFS, and
 * an empty room is refused.
 */
#include "measurement/RoomSimulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

std::vector<double> RandomValues(size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> values(count);
    for (double& v : values)
        v = uniform(generator);
    return values;
}

TEST(RoomSimulator, StreamsTheConvolutionOneBlockLate) {
    constexpr size_t B = RoomSimulator::kBlockLength;
    const struct {
        size_t roomLength;
        size_t chunk; // samples per Process call
    } cases[] = {{1, 1000}, {5, 7}, {B, B}, {B + 1, 333}, {3000, 1}, {3000, 5000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "room " << c.roomLength << " chunk " << c.chunk);
        const std::vector<double> room = RandomValues(c.roomLength, 1);
        const std::vector<double> input = RandomValues(3 * B + c.roomLength + 17, 2);
        RoomSimulator simulator(room);
        simulator.SetGain(0.5);
        std::vector<float> in(input.begin(), input.end()), out(input.size());
        for (size_t done = 0; done < in.size(); done += c.chunk) {
            const size_t count = std::min(c.chunk, in.size() - done);
            simulator.Process(in.data() + done, out.data() + done, count);
        }
        for (size_t t = 0; t < out.size(); ++t) {
            double expected = 0.0;
            // The output at t is the convolution at t - B; for t < B no term counts, so the output
            // must be 0.
            for (size_t j = 0; j < room.size() && j + B <= t; ++j)
                expected += room[j] * double(in[t - B - j]);
            ASSERT_NEAR(out[t], 0.5 * expected, 1e-5) << "sample " << t;
        }
    }
}

TEST(RoomSimulator, RecordLoopIsTheSteadyStateOfTheLoopingSignal) {
    const std::vector<double> room = RandomValues(250, 3); // longer than the loop: several wraps
    const std::vector<double> loop = RandomValues(100, 4);
    const std::vector<float> signal(loop.begin(), loop.end());
    RoomSimulator simulator(room);
    for (size_t offset : {size_t{0}, size_t{37}, size_t{1234}}) {
        const std::vector<float> recording = simulator.RecordLoop(signal, offset, 2500);
        ASSERT_EQ(recording.size(), 2500u);
        for (size_t t = 0; t < recording.size(); ++t) {
            double expected = 0.0;
            for (size_t j = 0; j < room.size(); ++j)
                expected += room[j] * double(signal[(offset + t + 100 * 10 - j) % 100]);
            ASSERT_NEAR(recording[t], expected, 1e-5) << "offset " << offset << " sample " << t;
        }
    }
}

TEST(RoomSimulator, AddsRepeatableWhiteNoiseAtItsLevel) {
    RoomSimulator simulator({1.0});
    const std::vector<float> silence(200000, 0.0f);
    auto noise = [&](uint32_t seed) {
        simulator.SetNoise(-40.0, seed);
        std::vector<float> out(silence.size());
        simulator.Process(silence.data(), out.data(), out.size());
        return out;
    };
    const std::vector<float> first = noise(11);
    double sum = 0.0, squares = 0.0, lagged = 0.0;
    for (size_t i = 0; i < first.size(); ++i) {
        sum += first[i];
        squares += double(first[i]) * first[i];
        if (i > 0)
            lagged += double(first[i]) * first[i - 1];
    }
    const double n = double(first.size());
    // -40 dBFS is 10^(-40 / 20) = 0.01 RMS.
    EXPECT_NEAR(std::sqrt(squares / n), 0.01, 0.0002); // -40 dBFS RMS
    EXPECT_NEAR(sum / n, 0.0, 0.0001);
    // This is the lag-one correlation over total power; white noise leaves it near 0.
    EXPECT_NEAR(lagged / squares, 0.0, 0.01); // white: no correlation between neighbours
    // SetNoise restarts the generator: the same seed repeats the noise exactly, and another seed
    // does not.
    EXPECT_EQ(noise(11), first);
    EXPECT_NE(noise(12), first);

    simulator.SetNoise(-INFINITY, 11);
    // A level of minus infinity turns the noise off, so a silent loop records exact zeros.
    EXPECT_EQ(simulator.RecordLoop({0.0f}, 0, 100), std::vector<float>(100, 0.0f));
}

TEST(RoomSimulator, RefusesAnEmptyRoom) {
    EXPECT_THROW(RoomSimulator({}), std::invalid_argument);
}

} // namespace
