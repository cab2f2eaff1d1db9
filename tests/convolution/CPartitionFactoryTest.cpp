/*
 * Checks how CPartitionFactory cuts a filter into a chain of partitions. A parameterised suite
 * takes filter lengths and block sizes and compares the partition count, the smallest block size
 * and each created partition's length with an expected list. It also checks that only the final
 * partition reports IsLast. Two plain tests cover the rounding helper and a filter too short to
 * cut.
 */
#include "convolution/CPartitionFactory.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

struct Layout {
    int length;
    int blockSize;
    std::vector<int> sizes;
};

// Lets gtest name each parameter by its length and block size instead of printing the struct's raw
// bytes.
void PrintTo(const Layout& layout, std::ostream* os) {
    *os << layout.length << " taps, block " << layout.blockSize;
}

class CPartitionFactoryLayout : public testing::TestWithParam<Layout> {};

TEST_P(CPartitionFactoryLayout, CutsTheFilterIntoGrowingPartitions) {
    const Layout& layout = GetParam();
    const std::vector<float> filter(size_t(layout.length), 0.5f);
    const CPartitionFactory factory(filter.data(), layout.length, layout.blockSize, 2, 0);
    EXPECT_EQ(factory.GetPartitionCount(), int(layout.sizes.size()));
    EXPECT_EQ(factory.GetSmallestBlockSize(), layout.sizes[0]);
    const auto partitions = factory.CreatePartitions();
    ASSERT_EQ(partitions.size(), layout.sizes.size());
    for (size_t i = 0; i < partitions.size(); ++i) {
        EXPECT_EQ(partitions[i]->GetLength(), layout.sizes[i]) << "partition " << i;
        EXPECT_EQ(partitions[i]->IsLast(), i + 1 == partitions.size());
    }
}

// The cases show the expected cuts: two equal blocks and then doubling sizes. 3000 taps at block
// 2048 are split into two halves of 1500, and 2800 taps fit in one partition. 4097 taps are
// covered only up to 4096, and a block size of 1000 is raised to 1024.
INSTANTIATE_TEST_SUITE_P(Layouts, CPartitionFactoryLayout,
                         testing::Values(Layout{4096, 2048, {2048, 2048}},
                                         Layout{8192, 2048, {2048, 2048, 4096}},
                                         Layout{65536, 2048, {2048, 2048, 4096, 8192, 16384, 32768}},
                                         Layout{2048, 2048, {2048}}, Layout{3000, 2048, {1500, 1500}},
                                         Layout{2800, 2048, {2800}}, Layout{4097, 2048, {2048, 2048}},
                                         Layout{4096, 1000, {1024, 1024, 2048}}));

TEST(CPartitionFactory, RoundsUpFromAFirstDecimalOfFive) {
    // Only the first decimal digit decides: 1.45 gives 1 because that digit is 4, and 0.5507 gives
    // 1 because it is 5.
    EXPECT_EQ(CPartitionFactory::roundFirstDecDig(1.45f), 1);
    EXPECT_EQ(CPartitionFactory::roundFirstDecDig(1.5f), 2);
    EXPECT_EQ(CPartitionFactory::roundFirstDecDig(0.4512f), 0);
    EXPECT_EQ(CPartitionFactory::roundFirstDecDig(0.5507f), 1);
    EXPECT_EQ(CPartitionFactory::roundFirstDecDig(2.0342f), 2);
}

TEST(CPartitionFactory, GivesNoChainForAFilterTooShortToCut) {
    const std::vector<float> filter(3, 1.0f);
    EXPECT_TRUE(CPartitionFactory(filter.data(), 3, 1, 1, 0).CreatePartitions().empty()); // s would be 0
}

} // namespace
