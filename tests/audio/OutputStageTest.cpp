#include "audio/MatrixMixer.h"
#include "audio/PlayerOutputGraph.h"
#include "audio/StreamResampler.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace {

// Routes decoded channels 0 and 1 to outputs m0 and m1 (negative: not routed),
// the way the player sets up its mixer.
void Route(MatrixMixer& mixer, int m0, int m1, float master) {
    mixer.setMasterVolume(master);
    mixer.setInputVolume(0, 1.0f);
    mixer.setInputVolume(1, 1.0f);
    for (uint32_t o = 0; o < mixer.outputs(); ++o)
        mixer.setOutputVolume(o, (int(o) == m0 || int(o) == m1) ? 1.0f : 0.0f);
    if (m0 >= 0)
        mixer.setCrosspointVolume(MatrixMixer::CrosspointElement(0, uint32_t(m0)), 1.0f);
    if (m1 >= 0)
        mixer.setCrosspointVolume(MatrixMixer::CrosspointElement(1, uint32_t(m1)), 1.0f);
}

// A sine generator feeding interleaved stereo: left at f, right at 2f.
struct SineSource {
    double rate;
    double f;
    double amplitude;
    size_t next = 0;
    static void Pull(void* self, float* out, size_t frames) {
        auto* s = static_cast<SineSource*>(self);
        for (size_t n = 0; n < frames; ++n, ++s->next) {
            const double t = double(s->next) / s->rate;
            out[2 * n] = float(s->amplitude * std::sin(2 * std::numbers::pi * s->f * t));
            out[2 * n + 1] = float(s->amplitude * std::sin(2 * std::numbers::pi * 2 * s->f * t));
        }
    }
};

// Least-squares fit of a sine of known frequency; returns amplitude and the
// RMS of what is left.
std::pair<double, double> FitSine(const std::vector<float>& x, double f, double rate) {
    std::complex<double> acc;
    for (size_t n = 0; n < x.size(); ++n)
        acc += double(x[n]) * std::polar(1.0, -2 * std::numbers::pi * f * double(n) / rate);
    acc *= 2.0 / double(x.size());
    double residual = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        const double model = std::real(acc * std::polar(1.0, 2 * std::numbers::pi * f * double(n) / rate));
        residual += (x[n] - model) * (x[n] - model);
    }
    return {std::abs(acc), std::sqrt(residual / double(x.size()))};
}

} // namespace

TEST(MatrixMixer, RoutesDecodedChannelsToTheChosenOutputs) {
    struct Case {
        int m0, m1;
        float master;
        std::vector<float> expected; // per output: a*in0 + b*in1 encoded as gain of in0 (1) and in1 (10)
    };
    // in0 is all 1.0, in1 all 10.0, so each output shows which inputs reach it.
    const Case cases[] = {
        {2, -1, 1.0f, {0, 0, 1, 0, 0, 0, 0, 0}},  {3, 3, 1.0f, {0, 0, 0, 11, 0, 0, 0, 0}},
        {-2, -2, 1.0f, {0, 0, 0, 0, 0, 0, 0, 0}}, {0, 1, 0.5f, {0.5f, 5, 0, 0, 0, 0, 0, 0}},
        {7, 0, 1.0f, {10, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m0 << "," << c.m1);
        MatrixMixer mixer(2, 8);
        Route(mixer, c.m0, c.m1, c.master);
        std::vector<float> in0(16, 1.0f), in1(16, 10.0f);
        const float* inputs[] = {in0.data(), in1.data()};
        std::vector<std::vector<float>> out(8, std::vector<float>(16, -1.0f));
        float* outputs[8];
        for (int o = 0; o < 8; ++o)
            outputs[o] = out[size_t(o)].data();
        mixer.process(inputs, outputs, 16);
        for (size_t o = 0; o < 8; ++o)
            EXPECT_EQ(out[o], std::vector<float>(16, c.expected[o])) << "output " << o;
    }
    MatrixMixer mixer(2, 2);
    EXPECT_FALSE(mixer.setCrosspointVolume(MatrixMixer::CrosspointElement(2, 0), 1.0f));
    EXPECT_FALSE(mixer.setCrosspointVolume(MatrixMixer::CrosspointElement(0, 2), 1.0f));
    EXPECT_FALSE(mixer.setOutputVolume(2, 1.0f));
}

TEST(StreamResampler, ConvertsToTheDeviceRateCleanly) {
    struct Case {
        double outRate;
        double f;
        double expectedAmplitude; // the right channel at 2f may be filtered out
        double expectedRight;
    };
    const Case cases[] = {
        {44100, 1000, 0.5, 0.5}, {96000, 3000, 0.5, 0.5}, {22050, 1000, 0.5, 0.5},
        {48000, 1000, 0.5, 0.5}, {22050, 7000, 0.5, 0.0}, // 14 kHz lies above the new Nyquist: it must not
                                                          // alias
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outRate);
        StreamResampler resampler;
        ASSERT_TRUE(resampler.setup(48000, c.outRate, 512));
        SineSource source{48000, c.f, 0.5};
        std::vector<float> left, right;
        std::vector<float> l(512), r(512);
        std::mt19937 random(3);
        while (left.size() < size_t(c.outRate)) {
            const size_t n = 1 + random() % 512; // device cycles vary
            resampler.process(&SineSource::Pull, &source, l.data(), r.data(), n);
            left.insert(left.end(), l.begin(), l.begin() + long(n));
            right.insert(right.end(), r.begin(), r.begin() + long(n));
        }
        // Skip the start-up transient.
        left.erase(left.begin(), left.begin() + 2000);
        right.erase(right.begin(), right.begin() + 2000);
        const auto [amplitude, residual] = FitSine(left, c.f, c.outRate);
        EXPECT_NEAR(amplitude, c.expectedAmplitude, 0.5 * 0.002); // within 0.02 dB
        EXPECT_LT(residual, 0.5 * 3e-4);                          // better than -70 dB
        const auto [rightAmplitude, rightResidual] = FitSine(right, 2 * c.f, c.outRate);
        EXPECT_NEAR(rightAmplitude, c.expectedRight, 0.5 * 0.002);
        EXPECT_LT(rightResidual, 0.5 * 3e-4);
    }
}

TEST(OutputStage, BalanceTurnsOneSideDownWithEqualPowerAndKeepsTheCentreAtUnity) {
    struct Case {
        float balance;
        double left, right;
    };
    // The side turned down follows sqrt(2) times the pan law's sine or cosine:
    // at a quarter turn its power is 2 cos^2(3 pi / 8) = 1 - 1/sqrt(2).
    const double quarter = std::sqrt(1.0 - 1.0 / std::sqrt(2.0));
    for (const Case c :
         {Case{-1.0f, 1.0, 0.0}, Case{-0.5f, 1.0, quarter}, Case{0.0f, 1.0, 1.0}, Case{0.5f, quarter, 1.0},
          Case{1.0f, 0.0, 1.0}, Case{3.0f, 0.0, 1.0}, Case{NAN, 1.0, 1.0}}) {
        const std::array<float, 2> gains = PlayerOutputGraph::BalanceGains(c.balance);
        EXPECT_NEAR(gains[0], c.left, 1e-6) << c.balance;
        EXPECT_NEAR(gains[1], c.right, 1e-6) << c.balance;
    }
}
