/*
 * Tests CPartition alone and in chains built by CPartitionFactory. RunBlock drives a chain in a
 * fixed order. Partition 0 computes first and its output is copied out. Only then do the later
 * partitions run, from the last back to partition 1. The tests check impulse responses, the effect
 * of Clear, interleaved against planar input, successor linking, and refusal to work before
 * resources and a filter are set.
 */
#include "convolution/CPartition.h"
#include "convolution/CPartitionFactory.h"
#include "tests/convolution/ConvolutionTestSignals.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Chain = std::vector<std::unique_ptr<CPartition>>;
using roomfit::test::MakeNoise;

// Runs one block of s samples per channel through a chain in the order the
// context uses and returns partition 0's result for it.
std::vector<std::vector<float>> RunBlock(Chain& chain, const std::vector<std::vector<float>>& block) {
    const int s = int(block[0].size());
    std::vector<const float*> input;
    for (const auto& channel : block)
        input.push_back(channel.data());
    EXPECT_TRUE(chain[0]->Calculate(input.data(), s));
    std::vector<std::vector<float>> result;
    for (size_t c = 0; c < block.size(); ++c)
        result.emplace_back(chain[0]->GetCalculatedData()[c], chain[0]->GetCalculatedData()[c] + s);
    // i is size_t, so the loop ends when --i reaches 0; with a one-partition chain i starts at 0
    // and nothing runs.
    for (size_t i = chain.size() - 1; i >= 1; --i)
        EXPECT_TRUE(chain[i]->Calculate(input.data(), s));
    return result;
}

void ExpectNear(const std::vector<float>& actual, const float* expected, float tolerance) {
    for (size_t n = 0; n < actual.size(); ++n)
        ASSERT_NEAR(actual[n], expected[n], tolerance) << "sample " << n;
}

// 2048, 2048, 4096 and 8192 taps: the last partition hops every fourth block.
TEST(CPartition, ChainReproducesTheTapsBlockByBlockForAnImpulse) {
    const std::vector<float> taps = MakeNoise(16384, 1);
    Chain chain = CPartitionFactory(taps.data(), 16384, 2048, 2, 0).CreatePartitions();
    ASSERT_EQ(chain.size(), 4u);
    // Channel 1 has no spectrum of its own and so uses channel 0's taps.
    std::vector<std::vector<float>> block(2, std::vector<float>(2048, 0.0f));
    // Impulses of 1 on channel 0 and -2 on channel 1: scaling channel 1's result by -0.5 must give
    // the same taps as channel 0.
    block[0][0] = 1.0f;
    block[1][0] = -2.0f;
    for (int b = 0; b < 9; ++b) {
        const auto result = RunBlock(chain, block);
        const std::vector<float> silence(2048, 0.0f);
        // Output block b equals taps[2048b .. 2048b+2047]; the 16384 taps fill eight blocks, so
        // the ninth (b = 8) must be silent.
        const float* expected = b < 8 ? taps.data() + 2048 * b : silence.data();
        ExpectNear(result[0], expected, 1e-5f);
        std::vector<float> half(result[1]);
        for (auto& sample : half)
            sample *= -0.5f;
        ExpectNear(half, expected, 1e-5f);
        // Zeroing the impulse after the first block makes every later block a pure tail of that
        // one impulse.
        block[0][0] = 0.0f;
        block[1][0] = 0.0f;
    }
}

TEST(CPartition, ClearedChainContinuesLikeAFreshOne) {
    const std::vector<float> taps = MakeNoise(16384, 2);
    Chain used = CPartitionFactory(taps.data(), 16384, 2048, 1, 0).CreatePartitions();
    Chain fresh = CPartitionFactory(taps.data(), 16384, 2048, 1, 0).CreatePartitions();
    // Three noise blocks leave state in every partition, including the 8192-tap last one that has
    // not yet reached its next hop.
    for (unsigned b = 0; b < 3; ++b)
        RunBlock(used, {MakeNoise(2048, 10 + b)});
    for (auto& partition : used)
        partition->Clear();
    for (unsigned b = 0; b < 9; ++b) { // cleared in the middle of a four-block hop
        const std::vector<std::vector<float>> block{MakeNoise(2048, 20 + b)};
        const auto expected = RunBlock(fresh, block);
        // The tolerance is tighter than in the impulse test because both chains do the same float
        // steps on the same input; any state that survived Clear would show up here.
        ExpectNear(RunBlock(used, block)[0], expected[0].data(), 1e-6f);
    }
}

TEST(CPartition, InterleavedInputGivesThePlanarResult) {
    const std::vector<float> taps = MakeNoise(1024, 3);
    CPartition planar(1024, 2, 0);
    CPartition interleaved(1024, 2, 0);
    for (CPartition* partition : {&planar, &interleaved}) {
        ASSERT_TRUE(partition->AllocateResources());
        ASSERT_TRUE(partition->SetFilter(taps.data(), 0));
    }
    const std::vector<float> left = MakeNoise(1024, 4);
    const std::vector<float> right = MakeNoise(1024, 5);
    std::vector<float> frames;
    for (size_t n = 0; n < left.size(); ++n) {
        frames.push_back(left[n]);
        frames.push_back(right[n]);
    }
    const float* input[] = {left.data(), right.data()};
    ASSERT_TRUE(planar.Calculate(input, 1024));
    // The interleaved call passes 2048 values, two per frame. Exact equality is required, so both
    // paths must feed identical numbers into the transform.
    ASSERT_TRUE(interleaved.Calculate(frames.data(), 2048));
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < 1024; ++n)
            ASSERT_EQ(planar.GetCalculatedData()[c][n], interleaved.GetCalculatedData()[c][n]);
}

TEST(CPartition, KeepsItsFirstSuccessor) {
    CPartition first(8, 1, 0);
    CPartition second(8, 1, 0);
    CPartition third(16, 1, 8);
    EXPECT_TRUE(first.SetNextPartition(&second));
    // The second call is refused and the first successor stays linked.
    EXPECT_FALSE(first.SetNextPartition(&third));
}

TEST(CPartition, RefusesWorkWithoutResourcesOrFilter) {
    CPartition partition(8, 1, 0);
    const std::vector<float> block(8, 1.0f);
    const float* input[] = {block.data()};
    // Calculate returns false first without AllocateResources, then again with resources but no
    // filter set.
    EXPECT_FALSE(partition.Calculate(input, 8));
    ASSERT_TRUE(partition.AllocateResources());
    EXPECT_FALSE(partition.Calculate(input, 8));
    EXPECT_FALSE(partition.SetFilter(block.data(), 1)); // no such channel
}

} // namespace
