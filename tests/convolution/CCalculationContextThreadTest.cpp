/*
 * Stresses one CCalculationContext from two threads. An audio thread calls Calculate on a fixed
 * two-channel noise block until a flag is raised. Meanwhile the main thread calls SetFilters forty
 * times, switching between a 2048-tap and an 8192-tap filter. The done flag is stored with release
 * and loaded with acquire; the block counter is relaxed because it only paces the main thread.
 */
#include "convolution/CCalculationContext.h"
#include "tests/convolution/ContextStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using roomfit::test::MakeFilterTaps;
using roomfit::test::MakeNoise;
using roomfit::test::SetFilters;

// One thread keeps replacing the filters (with changing layouts) while another
// keeps filtering; run under ThreadSanitizer to check the hand-over.
TEST(CCalculationContextThreads, SetFiltersWhileCalculateRuns) {
    CCalculationContext context(1024, 2, 0, 0);
    const auto shortFilter = MakeFilterTaps(2048, 1);
    const auto longFilter = MakeFilterTaps(8192, 2);
    std::atomic<bool> done{false};
    std::atomic<long> blocks{0};

    std::thread audio([&] {
        const std::vector<float> noise = MakeNoise(1024, 3);
        std::vector<float> left(1024), right(1024);
        float* out[] = {left.data(), right.data()};
        const float* in[] = {noise.data(), noise.data()};
        bool finite = true;
        while (!done.load(std::memory_order_acquire)) {
            context.Calculate(in, out, 1024);
            // Only two samples per block are checked, and only for finiteness, because the output
            // changes as chains are swapped; a failure is latched and reported once after the
            // loop.
            finite = finite && std::isfinite(left[100]) && std::isfinite(right[1000]);
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
        EXPECT_TRUE(finite);
    });
    for (int i = 0; i < 40; ++i) {
        const auto& filter = i % 2 ? longFilter : shortFilter;
        EXPECT_TRUE(SetFilters(context, {&filter, &filter}));
        EXPECT_TRUE(context.HasActiveFilter());
        // Now and then let the audio side take the chain before replacing it.
        if (i % 3 == 0) {
            const long seen = blocks.load(std::memory_order_relaxed);
            // Waiting for two blocks past the count just read makes sure at least one Calculate
            // began after the latest SetFilters, since block seen+1 may already have been running.
            while (blocks.load(std::memory_order_relaxed) < seen + 2)
                std::this_thread::yield();
        }
    }
    done.store(true, std::memory_order_release);
    audio.join();
    // Fails if the audio thread never completed a block, which would leave the hand-over untested.
    EXPECT_GT(blocks.load(), 0);
}

} // namespace
