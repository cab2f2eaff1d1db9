/*
 * Tests CCalculationContext, a multichannel partitioned convolver. ContextStream feeds random
 * input through Calculate in calls of chosen sizes and checks each output against the input
 * convolved with given gains and delayed by the layout's smallest block. The parameterized cases
 * vary filter length, requested block size and call size. The other tests cover pass-through
 * before any filter, switching and refused filters, filters read per channel, missing filters,
 * clearing, bypass, very large calls and unusable block sizes.
 */
#include "convolution/CCalculationContext.h"
#include "tests/convolution/ContextStream.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using roomfit::test::ContextStream;
using roomfit::test::MakeFilterTaps;
using roomfit::test::SetFilters;
using roomfit::test::ToGains;

// The expected layout for a filter length and requested block. For example, 3000 taps at block
// 2048 run with 1500-sample blocks, and 4097 taps hold only 4096.
struct ExactCase {
    int length;    // taps per filter
    int blockSize; // requested
    int used;      // taps the layout holds
    int latency;   // smallest block size of the layout
    int calls;     // samples per Calculate; 0: random sizes
};

void PrintTo(const ExactCase& c, std::ostream* os) {
    *os << c.length << " taps, block " << c.blockSize << ", calls of "
        << (c.calls ? std::to_string(c.calls) : "random");
}

// Gives names such as L4096_B2048_calls100 or L3000_B2048_random.
std::string Name(const testing::TestParamInfo<ExactCase>& info) {
    // Streamed: `"text" + std::string&&` makes GCC 12 at -O3 warn falsely (-Wrestrict).
    const ExactCase& c = info.param;
    std::ostringstream name;
    name << "L" << c.length << "_B" << c.blockSize << "_";
    if (c.calls)
        name << "calls" << c.calls;
    else
        name << "random";
    return name.str();
}

class ExactConvolution : public testing::TestWithParam<ExactCase> {};

// Two channels with their own filters; the layout's taps, delayed by one block.
TEST_P(ExactConvolution, OutputIsTheDelayedLinearConvolution) {
    const ExactCase& c = GetParam();
    CCalculationContext context(c.blockSize, 2, 0, 0);
    const auto left = MakeFilterTaps(c.length, 1);
    const auto right = MakeFilterTaps(c.length, 2);
    ASSERT_TRUE(SetFilters(context, {&left, &right}));
    // Long enough to cover the taps, five blocks and an uneven remainder. For example, 4096 + 5 x
    // 2048 + 777 = 15113 samples.
    ContextStream stream(context, 2, c.used + 5L * c.latency + 777, 7);
    std::mt19937 random(3);
    while (stream.Position() < stream.Length()) {
        // A size of 0 draws each call from 1 to 5000 samples with a fixed seed; the last call is
        // clamped to what is left.
        const int size = c.calls ? c.calls : std::uniform_int_distribution<int>(1, 5000)(random);
        ASSERT_TRUE(stream.Run(int(std::min<long>(size, stream.Length() - stream.Position()))));
    }
    // FilterLength reports the taps given, even when the layout holds fewer.
    EXPECT_EQ(context.FilterLength(), c.length);
    const long stride = c.used > 8192 ? 31 : 1;
    for (int ch = 0; ch < 2; ++ch) {
        auto gains = ToGains(ch == 0 ? left : right);
        // Taps beyond the layout's length, such as the 4097th, are expected to be dropped.
        gains.resize(size_t(c.used));
        stream.ExpectFilteredFrom(ch, 0, stream.Length(), gains, c.latency, stride);
    }
}

// Eight layouts times four call sizes, giving 32 cases. The call sizes are 100, 3000, exactly one
// block of 2048, and random.
std::vector<ExactCase> ExactCases() {
    const ExactCase layouts[] = {{4096, 2048, 4096, 2048, 0},   {8192, 2048, 8192, 2048, 0},
                                 {65536, 2048, 65536, 2048, 0}, {2048, 2048, 2048, 2048, 0},
                                 {3000, 2048, 3000, 1500, 0},   {2800, 2048, 2800, 2800, 0},
                                 {4097, 2048, 4096, 2048, 0},   {4096, 1000, 4096, 1024, 0}};
    std::vector<ExactCase> cases;
    for (ExactCase layout : layouts)
        for (int calls : {100, 3000, 2048, 0}) {
            layout.calls = calls;
            cases.push_back(layout);
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Layouts, ExactConvolution, testing::ValuesIn(ExactCases()), Name);

TEST(CCalculationContext, PassesThroughDelayedByTheBlockBeforeAnyFilter) {
    CCalculationContext context(2048, 2, 0, 0);
    EXPECT_FALSE(context.HasActiveFilter());
    ContextStream stream(context, 2, 10000, 1);
    // Run reports false while no filter is active. The output is the input at gain 1, 2048 samples
    // late.
    for (int call : {1000, 2048, 3000, 3952})
        EXPECT_FALSE(stream.Run(call));
    for (int c = 0; c < 2; ++c)
        stream.ExpectFilteredFrom(c, 0, stream.Length(), {1.0}, 2048);
}

TEST(CCalculationContext, SwitchesToANewFilterAfterOneSilentBlock) {
    CCalculationContext context(2048, 2, 0, 0);
    const auto first = MakeFilterTaps(4096, 1);
    const auto second = MakeFilterTaps(8192, 2);
    ASSERT_TRUE(SetFilters(context, {&first, &first}));
    EXPECT_TRUE(context.HasActiveFilter());
    ContextStream stream(context, 2, 40000, 5);
    for (int i = 0; i < 9; ++i)
        stream.Run(1000);
    ASSERT_TRUE(SetFilters(context, {&second, &second}));
    EXPECT_EQ(context.FilterPartCnt(), 2); // taken only by the next Calculate
    const long switchedAt = stream.Position();
    while (stream.Position() + 1000 <= stream.Length())
        stream.Run(1000);
    // The 8192-tap filter takes three parts, against two for 4096 taps at block 2048.
    EXPECT_EQ(context.FilterPartCnt(), 3);
    for (int c = 0; c < 2; ++c) {
        stream.ExpectFilteredFrom(c, 0, switchedAt, ToGains(first), 2048);
        stream.ExpectFilteredFrom(c, switchedAt, stream.Position(), ToGains(second), 2048);
    }
}

TEST(CCalculationContext, FailingSetFiltersKeepsTheRunningFilter) {
    CCalculationContext context(2048, 2, 0, 0);
    const auto running = MakeFilterTaps(4096, 1);
    const auto other = MakeFilterTaps(2048, 2);
    const auto tooShort = MakeFilterTaps(1024, 3);
    ASSERT_TRUE(SetFilters(context, {&running, &running}));
    ContextStream stream(context, 2, 30000, 9);
    stream.Run(1500);
    struct Failure {
        std::vector<const std::vector<double>*> filters;
        std::vector<uint32_t> rates;
        int code;
        ContextError error; // the name of the code, which callers rely on
    };
    // Each of these fails with its own code: mismatched lengths, filters shorter than the block,
    // mismatched rates, and null or no filters.
    const Failure failures[] = {{{&running, &other}, {}, 5, ContextError::LengthMismatch},
                                {{&tooShort, &tooShort}, {}, 10, ContextError::FilterTooShort},
                                {{&running, &running}, {44100, 48000}, 11, ContextError::RateMismatch},
                                {{nullptr, nullptr}, {}, 12, ContextError::NoFilter},
                                {{}, {}, 12, ContextError::NoFilter}};
    for (const Failure& failure : failures) {
        EXPECT_FALSE(SetFilters(context, failure.filters, failure.rates));
        EXPECT_EQ(context.GetLastContextError(), failure.code);
        EXPECT_EQ(context.GetLastContextError(), int(failure.error));
        // Each code must have its own text, different from the text for -1.
        EXPECT_STRNE(ContextErrorText(failure.code), ContextErrorText(-1));
        // The running filter keeps working after every refused change.
        EXPECT_TRUE(stream.Run(2500));
    }
    EXPECT_EQ(context.FilterPartCnt(), 2);
    for (int c = 0; c < 2; ++c)
        stream.ExpectFilteredFrom(c, 0, stream.Position(), ToGains(running), 2048);
}

// What the file-reading variants hand over: entry 1 could not be read.
TEST(CCalculationContext, UnreadableFilterStandsInAsTheFirstOrFails) {
    const auto first = MakeFilterTaps(4096, 7);
    // Builds a reader that fills in taps only for entry 0, and only when firstReadable is set.
    // Every other entry comes back with a length and a rate but no taps.
    auto read = [&](bool firstReadable) {
        return [&, firstReadable](int i) -> std::optional<CCalculationContext::LoadedFilter> {
            CCalculationContext::LoadedFilter filter;
            filter.length = 4096;
            filter.sampleRate = 48000;
            if (i == 0 && firstReadable) {
                // Entry 0 gets the same taps as floats, divided by 4194304.
                filter.taps.reset(new float[4096]);
                for (size_t k = 0; k < 4096; ++k)
                    filter.taps[k] = float(first[k] / 4194304.0);
            }
            return filter;
        };
    };
    CCalculationContext failing(2048, 2, 0, 0);
    // With entry 0 unreadable, nothing can stand in for entry 1. Collection fails with code 4, and
    // no filter becomes active.
    EXPECT_FALSE(failing.CollectFilters(2, read(false)));
    EXPECT_EQ(failing.GetLastContextError(), 4);
    EXPECT_FALSE(failing.HasActiveFilter());

    CCalculationContext context(2048, 2, 0, 0);
    // Entry 1 has no taps, so channel 1 is expected to use entry 0's filter, as channel 0 does.
    ASSERT_TRUE(context.CollectFilters(2, read(true)));
    ContextStream stream(context, 2, 12000, 3);
    while (stream.Position() < stream.Length())
        stream.Run(2000);
    for (int c = 0; c < 2; ++c)
        stream.ExpectFilteredFrom(c, 0, stream.Length(), ToGains(first), 2048);
}

TEST(CCalculationContext, MissingFilterPassesItsChannelThroughWithTheSameDelay) {
    CCalculationContext context(2048, 2, 0, 0);
    const auto right = MakeFilterTaps(4096, 4);
    // A null filter for channel 0 passes that channel through at gain 1. It is still delayed by
    // 2048, which keeps it lined up with channel 1.
    ASSERT_TRUE(SetFilters(context, {nullptr, &right}));
    ContextStream stream(context, 2, 12000, 3);
    while (stream.Position() < stream.Length())
        stream.Run(2000);
    stream.ExpectFilteredFrom(0, 0, stream.Length(), {1.0}, 2048);
    stream.ExpectFilteredFrom(1, 0, stream.Length(), ToGains(right), 2048);
}

TEST(CCalculationContext, ChannelsWithoutAFilterOfTheirOwnUseTheFirst) {
    CCalculationContext context(1024, 3, 0, 0);
    const auto only = MakeFilterTaps(2048, 6);
    // One filter serves all three channels at block 1024.
    ASSERT_TRUE(SetFilters(context, {&only}));
    ContextStream stream(context, 3, 9000, 4);
    while (stream.Position() < stream.Length())
        stream.Run(1500);
    for (int c = 0; c < 3; ++c)
        stream.ExpectFilteredFrom(c, 0, stream.Length(), ToGains(only), 1024);
}

TEST(CCalculationContext, LaterLayoutsArePlannedWithTheActiveBlockSize) {
    CCalculationContext context(2048, 1, 0, 0);
    const auto long3000 = MakeFilterTaps(3000, 1);
    const auto short2000 = MakeFilterTaps(2000, 2);
    ASSERT_TRUE(SetFilters(context, {&long3000}));
    ContextStream stream(context, 1, 20000, 2);
    stream.Run(1000);
    // 3000 taps at block 2048 run as two parts of 1500.
    EXPECT_EQ(context.FilterPartCnt(), 2);
    // Shorter than the requested 2048 but not than the active 1500.
    ASSERT_TRUE(SetFilters(context, {&short2000}));
    const long switchedAt = stream.Position();
    while (stream.Position() < stream.Length())
        stream.Run(1000);
    // The 2000 taps became one part of 2000, so from the switch on the output is delayed by 2000.
    EXPECT_EQ(context.FilterPartCnt(), 1);
    stream.ExpectFilteredFrom(0, switchedAt, stream.Length(), ToGains(short2000), 2000);
}

// Block 256, 4096 taps: partitions of 256, 256, 512, 1024 and 2048, the last two
// hopping every fourth block; the clear falls in the middle of a hop.
TEST(CCalculationContext, ClearRestartsTheStreamAfterOneSilentBlock) {
    CCalculationContext context(256, 1, 0, 0);
    const auto filter = MakeFilterTaps(4096, 3);
    ASSERT_TRUE(SetFilters(context, {&filter}));
    ContextStream stream(context, 1, 20000, 6);
    // 21 blocks of 256 reach 5376. The extra 100 samples leave a partial block waiting when Clear
    // is called at 5476.
    for (int i = 0; i < 21; ++i)
        stream.Run(256);
    stream.Run(100);
    context.Clear();
    const long clearedAt = stream.Position();
    while (stream.Position() + 300 <= stream.Length())
        stream.Run(300);
    // Checking before the clear stops at the last full block, 5376.
    stream.ExpectFilteredFrom(0, 0, clearedAt - 100, ToGains(filter), 256);
    stream.ExpectFilteredFrom(0, clearedAt, stream.Position(), ToGains(filter), 256);
}

TEST(CCalculationContext, BypassKeepsTheDelayAndReportsPassThrough) {
    CCalculationContext context(2048, 1, 0, 0);
    const auto filter = MakeFilterTaps(4096, 3);
    ASSERT_TRUE(SetFilters(context, {&filter}));
    ContextStream stream(context, 1, 20000, 8);
    EXPECT_TRUE(stream.Run(3000)); // leaves a partial block waiting
    const long bypassedAt = stream.Position();
    while (stream.Position() < stream.Length())
        EXPECT_FALSE(stream.Run(1000, true));
    const auto& in = stream.Input(0);
    const auto& out = stream.Output(0);
    // Once a block of delay has passed, the output is the unchanged input, 2048 samples late.
    for (long n = bypassedAt + 2048; n < stream.Length(); ++n)
        ASSERT_EQ(out[size_t(n)], in[size_t(n - 2048)]) << n;
}

TEST(CCalculationContext, CallsLargerThanTheFifoGiveTheSameStream) {
    CCalculationContext context(2048, 1, 0, 0);
    const auto filter = MakeFilterTaps(4096, 5);
    ASSERT_TRUE(SetFilters(context, {&filter}));
    ContextStream stream(context, 1, 300000, 1);
    // A single call of 300000 samples must give the same output as the streaming checks expect.
    ASSERT_TRUE(stream.Run(300000));
    stream.ExpectFilteredFrom(0, 0, stream.Length(), ToGains(filter), 2048, 97);
}

TEST(CCalculationContext, RejectsAnUnusableBlockSize) {
    // A block size of zero, a negative one and one as large as the FIFO are each refused with code
    // 1.
    for (int blockSize : {0, -5, CCalculationContext::kFifoCapacity}) {
        CCalculationContext context(blockSize, 2, 0, 0);
        EXPECT_TRUE(context.HasErrors());
        EXPECT_EQ(context.GetLastContextError(), 1);
        std::vector<float> samples(64, 0.25f);
        float* channels[] = {samples.data(), samples.data()};
        // Calculate refuses and leaves the in-place buffer, shared by both channels, as it was.
        EXPECT_FALSE(context.Calculate(channels, channels, 64));
        EXPECT_EQ(samples[0], 0.25f); // left alone
    }
}

} // namespace
