// Counts every allocation made while Calculate runs: the global operator new
// is replaced in this program, and FFTW's allocator and planners are wrapped.
#include "convolution/CCalculationContext.h"
#include "tests/convolution/ContextStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <fftw3.h>
#include <new>

namespace {

// Counting happens only while gArmed is set, so gtest's own allocations and the setup outside
// run() are not counted.
std::atomic<bool> gArmed{false};
std::atomic<long> gNewCalls{0};
std::atomic<long> gFftwCalls{0};

// Backs every replaced operator new with malloc. A zero size is raised to 1 so a unique non-null
// pointer is returned, and a failed malloc throws bad_alloc.
void* CountedNew(std::size_t size) {
    if (gArmed.load(std::memory_order_relaxed))
        gNewCalls.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

template <typename Function> Function Next(const char* name) {
    // RTLD_NEXT finds the next definition of the symbol after this program's, i.e. the FFTW
    // function these wrappers shadow.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void CountFftw() {
    if (gArmed.load(std::memory_order_relaxed))
        gFftwCalls.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

void* operator new(std::size_t size) {
    return CountedNew(size);
}
void* operator new[](std::size_t size) {
    return CountedNew(size);
}
// The nothrow forms turn the exception from CountedNew into a null return.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return CountedNew(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
// Every delete form calls free, matching the malloc in CountedNew.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

extern "C" {
void* fftw_malloc(size_t n) {
    // The real function is looked up once, on the first call, and kept in a function-local static.
    static const auto next = Next<void* (*)(size_t)>("fftw_malloc");
    CountFftw();
    return next(n);
}
void* fftwf_malloc(size_t n) {
    static const auto next = Next<void* (*)(size_t)>("fftwf_malloc");
    CountFftw();
    return next(n);
}
// Plan creation and destruction are counted as well as the FFTW allocators.
fftwf_plan fftwf_plan_dft_r2c_1d(int n, float* in, fftwf_complex* out, unsigned flags) {
    static const auto next =
        Next<fftwf_plan (*)(int, float*, fftwf_complex*, unsigned)>("fftwf_plan_dft_r2c_1d");
    CountFftw();
    return next(n, in, out, flags);
}
fftwf_plan fftwf_plan_dft_c2r_1d(int n, fftwf_complex* in, float* out, unsigned flags) {
    static const auto next =
        Next<fftwf_plan (*)(int, fftwf_complex*, float*, unsigned)>("fftwf_plan_dft_c2r_1d");
    CountFftw();
    return next(n, in, out, flags);
}
void fftwf_destroy_plan(fftwf_plan plan) {
    static const auto next = Next<void (*)(fftwf_plan)>("fftwf_destroy_plan");
    CountFftw();
    next(plan);
}
}

namespace {

using roomfit::test::MakeFilterTaps;
using roomfit::test::MakeNoise;
using roomfit::test::SetFilters;

TEST(CalculateAllocation, NoneWhileFilteringOrTakingANewChain) {
    CCalculationContext context(2048, 2, 0, 0);
    const auto first = MakeFilterTaps(4096, 1);
    const auto second = MakeFilterTaps(65536, 2);
    ASSERT_TRUE(SetFilters(context, {&first, &first}));
    std::vector<float> left = MakeNoise(8192, 1), right = MakeNoise(8192, 2);
    float* channels[] = {left.data(), right.data()};
    // The sizes include calls shorter than, longer than and not a multiple of the context's
    // 2048-sample block.
    const int sizes[] = {2048, 100, 3000, 2048, 17, 4000};
    auto run = [&](int calls) {
        bool filtered = true;
        gArmed.store(true);
        for (int i = 0; i < calls; ++i)
            filtered = context.Calculate(channels, channels, sizes[i % 6]) && filtered;
        gArmed.store(false);
        return filtered;
    };
    // Check that the counters see allocations at all.
    gArmed.store(true);
    {
        // The test expects exactly one FFTW allocation from the buffer and one operator new from
        // the vector. This shows both counters are hooked up before zero is asserted.
        FftwBuffer<float> probe(16);
        std::vector<int> other(3);
    }
    gArmed.store(false);
    // exchange(0) also resets the counters so the probe's counts do not leak into the final
    // checks.
    EXPECT_EQ(gNewCalls.exchange(0), 1);
    EXPECT_EQ(gFftwCalls.exchange(0), 1);

    EXPECT_TRUE(run(3000)); // takes the first chain, then runs it
    // SetFilters runs while unarmed, so only what Calculate does to take the new chain is counted.
    ASSERT_TRUE(SetFilters(context, {&second, &second}));
    EXPECT_TRUE(run(3000)); // takes the second, parking the first
    // 65536 taps at block 2048 cut into six partitions (2048, 2048, 4096, 8192, 16384, 32768),
    // showing the second chain is the one in use.
    EXPECT_EQ(context.FilterPartCnt(), 6);
    EXPECT_EQ(gNewCalls.load(), 0);
    EXPECT_EQ(gFftwCalls.load(), 0);
}

} // namespace
