/*
 * Tests CBuffer, a per-channel ring of floats built from a capacity, a channel count and an
 * initial write offset. The slots before that offset read back as zeros ahead of the pushed
 * samples. Pushes and pops wrap at the capacity, and requests that cannot fit are refused.
 */
#include "convolution/CBuffer.h"

#include <gtest/gtest.h>

#include <vector>

TEST(CBuffer, PopsTheInitialOffsetAsZerosBeforeThePushedSamples) {
    CBuffer buffer(8, 1, 3);
    const std::vector<float> in{1, 2, 3};
    ASSERT_TRUE(buffer.Push(0, in.data(), 3));
    std::vector<float> out(6, -1.0f);
    ASSERT_TRUE(buffer.Pop(0, out.data(), 6));
    EXPECT_EQ(out, (std::vector<float>{0, 0, 0, 1, 2, 3}));
}

TEST(CBuffer, PushAndPopWrapAtTheCapacity) {
    CBuffer buffer(8, 2, 5);
    const std::vector<float> in{1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(buffer.Push(1, in.data(), 6)); // 3 to the end, 3 to the start: write position 3
    const std::vector<float> more{7};
    ASSERT_TRUE(buffer.Push(1, more.data(), 1));
    std::vector<float> out(6);
    // Reading starts at slot 0: slots 0 to 3 hold 4, 5, 6 and 7, slot 4 is still zero, and slot 5
    // holds 1.
    ASSERT_TRUE(buffer.Pop(1, out.data(), 6));
    EXPECT_EQ(out, (std::vector<float>{4, 5, 6, 7, 0, 1}));
    out.resize(5);
    ASSERT_TRUE(buffer.Pop(1, out.data(), 5)); // the read wraps too
    EXPECT_EQ(out, (std::vector<float>{2, 3, 4, 5, 6}));
}

TEST(CBuffer, ResetZeroesTheRingsAndMovesThePositions) {
    CBuffer buffer(8, 1, 0);
    const std::vector<float> in{1, 2, 3, 4};
    buffer.Push(0, in.data(), 4);
    // Reset(2) zeroes the ring, puts reading at slot 0 and writing at slot 2, so the single pushed
    // 1 is the third value read.
    ASSERT_TRUE(buffer.Reset(2));
    buffer.Push(0, in.data(), 1);
    std::vector<float> out(4, -1.0f);
    buffer.Pop(0, out.data(), 4);
    EXPECT_EQ(out, (std::vector<float>{0, 0, 1, 0}));
}

TEST(CBuffer, RejectsWhatWouldOverrunTheRing) {
    CBuffer buffer(8, 1, 0);
    std::vector<float> samples(9);
    // Nine samples exceed the capacity of 8, channel 1 does not exist in a one-channel buffer, and
    // an offset of 8 would leave no room.
    EXPECT_FALSE(buffer.Push(0, samples.data(), 9));
    EXPECT_FALSE(buffer.Pop(1, samples.data(), 1));
    EXPECT_FALSE(CBuffer(0, 1, 0).IsOk());
    EXPECT_FALSE(CBuffer(8, 1, 0).Reset(8));
}
