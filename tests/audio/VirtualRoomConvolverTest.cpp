/*
 * Checks the block convolver against a plain direct convolution. Each case builds random responses
 * and one random input per response, then feeds the inputs through process one block at a time.
 * The output must equal the sum of every input convolved with its own response, with no added
 * delay.
 */
#include "audio/platform/virtual/VirtualRoomConvolver.h"

#include <gtest/gtest.h>
#include <ostream>
#include <random>
#include <vector>

namespace {

// y[n] = sum over inputs k of sum_j h_k[j] x_k[n - j]
std::vector<double> DirectConvolutionSum(const std::vector<std::vector<float>>& inputs,
                                         const std::vector<std::vector<float>>& responses, size_t length) {
    // Accumulates in double so the reference carries less rounding than the float convolver it
    // judges. j stops at n, so samples before the start count as zero, and an empty response adds
    // nothing.
    std::vector<double> output(length, 0.0);
    for (size_t k = 0; k < inputs.size(); ++k)
        for (size_t n = 0; n < length; ++n)
            for (size_t j = 0; j < responses[k].size() && j <= n; ++j)
                output[n] += double(responses[k][j]) * double(inputs[k][n - j]);
    return output;
}

struct Case {
    uint32_t block;
    std::vector<size_t> responseLengths; // one per input; 0 is an empty (silent) response
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << "block " << c.block << ", responses";
    for (size_t length : c.responseLengths)
        *out << " " << length;
}

class VirtualRoomConvolverTest : public ::testing::TestWithParam<Case> {};

TEST_P(VirtualRoomConvolverTest, MatchesDirectConvolution) {
    const Case& c = GetParam();
    // The seed is fixed, so the responses, the inputs and any failing sample are the same on every
    // run.
    std::mt19937 random(42);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<std::vector<float>> responses;
    for (size_t length : c.responseLengths) {
        std::vector<float> response(length);
        for (float& v : response)
            v = uniform(random);
        responses.push_back(response);
    }
    const size_t blocks = 12;
    // Twelve blocks, e.g. 768 samples at block 64, so a 323-tap response's tail reaches across
    // several later blocks.
    const size_t length = blocks * c.block;
    std::vector<std::vector<float>> inputs(responses.size(), std::vector<float>(length));
    for (auto& input : inputs)
        for (float& v : input)
            v = uniform(random);

    VirtualRoomConvolver convolver(responses, c.block);
    ASSERT_EQ(convolver.inputCount(), responses.size());
    std::vector<float> output(length);
    // Each call takes one block-sized pointer per input and writes one summed block at the
    // matching offset of output.
    for (size_t b = 0; b < blocks; ++b) {
        std::vector<const float*> pointers;
        for (const auto& input : inputs)
            pointers.push_back(input.data() + b * c.block);
        convolver.process(pointers.data(), output.data() + b * c.block);
    }

    const std::vector<double> expected = DirectConvolutionSum(inputs, responses, length);
    // The tolerance grows with the value: 2e-4 near zero, 2.2e-3 where the expected sample is 10.
    for (size_t n = 0; n < length; ++n)
        ASSERT_NEAR(output[n], expected[n], 2e-4 * (1.0 + std::abs(expected[n]))) << "sample " << n;
}

// The cases use blocks of 1 to 256 and up to three inputs. Their responses are shorter than, equal
// to and longer than a block, and one response is silent with zero length.
INSTANTIATE_TEST_SUITE_P(BlocksAndLengths, VirtualRoomConvolverTest,
                         ::testing::Values(Case{1, {1}}, Case{1, {5}}, Case{2, {3}}, Case{3, {7, 1}},
                                           Case{64, {63}}, Case{64, {64}}, Case{64, {65}}, Case{64, {323, 0}},
                                           Case{256, {1000, 17}}, Case{100, {250, 100, 1}}));

} // namespace
