#include "ui/graph/CurveRasterItems.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#if defined(__SSE__)
#include <immintrin.h>
#endif

// Processors without AVX2 draw four pixels at a time; with it, eight. The
// wider copy is compiled for AVX2 alone (by the pragma, not for the whole
// file), so that nothing it shares with the rest of the program is.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ROOMFIT_EIGHT_LANES 1
#endif

namespace curve_raster {
namespace {

namespace four_lanes {
constexpr int kLanes = 4;
using Pixels = uint32_t __attribute__((vector_size(16)));
using Ints = int32_t __attribute__((vector_size(16)));
using Floats = float __attribute__((vector_size(16)));
using Lanes = uint16_t __attribute__((vector_size(16))); // two 8-bit channels of each pixel, widened
constexpr Floats kLane = {0.0f, 1.0f, 2.0f, 3.0f};
constexpr Ints kLaneIndex = {0, 1, 2, 3};
Floats Sqrt(Floats a) {
#if defined(__SSE__)
    return Floats(_mm_sqrt_ps(__m128(a)));
#else
    return Floats{std::sqrt(a[0]), std::sqrt(a[1]), std::sqrt(a[2]), std::sqrt(a[3])};
#endif
}
// Each step swaps the off-diagonal blocks of pairs of vectors: halves, then single pixels.
void Transpose(Pixels (&v)[kLanes]) {
    const auto swap = [&](int i, int j, Ints low, Ints high) {
        const Pixels a = v[i];
        v[i] = __builtin_shuffle(a, v[j], low);
        v[j] = __builtin_shuffle(a, v[j], high);
    };
    for (int i : {0, 1})
        swap(i, i + 2, Ints{0, 1, 4, 5}, Ints{2, 3, 6, 7});
    for (int i : {0, 2})
        swap(i, i + 1, Ints{0, 4, 2, 6}, Ints{1, 5, 3, 7});
}
#include "ui/graph/CurveRasterColumns.inc"
} // namespace four_lanes

#if ROOMFIT_EIGHT_LANES
#pragma GCC push_options
#pragma GCC target("avx2")
namespace eight_lanes {
constexpr int kLanes = 8;
using Pixels = uint32_t __attribute__((vector_size(32)));
using Ints = int32_t __attribute__((vector_size(32)));
using Floats = float __attribute__((vector_size(32)));
using Lanes = uint16_t __attribute__((vector_size(32)));
constexpr Floats kLane = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
constexpr Ints kLaneIndex = {0, 1, 2, 3, 4, 5, 6, 7};
Floats Sqrt(Floats a) {
    return Floats(_mm256_sqrt_ps(__m256(a)));
}
// Each step swaps the off-diagonal blocks of pairs of vectors: quarters, pairs, then single pixels.
void Transpose(Pixels (&v)[kLanes]) {
    const auto swap = [&](int i, int j, Ints low, Ints high) {
        const Pixels a = v[i];
        v[i] = __builtin_shuffle(a, v[j], low);
        v[j] = __builtin_shuffle(a, v[j], high);
    };
    for (int i : {0, 1, 2, 3})
        swap(i, i + 4, Ints{0, 1, 2, 3, 8, 9, 10, 11}, Ints{4, 5, 6, 7, 12, 13, 14, 15});
    for (int i : {0, 1, 4, 5})
        swap(i, i + 2, Ints{0, 1, 8, 9, 4, 5, 12, 13}, Ints{2, 3, 10, 11, 6, 7, 14, 15});
    for (int i : {0, 2, 4, 6})
        swap(i, i + 1, Ints{0, 8, 2, 10, 4, 12, 6, 14}, Ints{1, 9, 3, 11, 5, 13, 7, 15});
}
#include "ui/graph/CurveRasterColumns.inc"
} // namespace eight_lanes
#pragma GCC pop_options
#endif

std::atomic<bool> gFourLanesOnly{false};

bool HasEightLanes() {
#if ROOMFIT_EIGHT_LANES
    static const bool has = __builtin_cpu_supports("avx2");
    return has && !gFourLanesOnly.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

} // namespace

void DrawColumns(const std::vector<Item>& items, int from, int to, const Target& target) {
#if ROOMFIT_EIGHT_LANES
    if (HasEightLanes())
        return eight_lanes::DrawColumns(items, from, to, target);
#endif
    four_lanes::DrawColumns(items, from, to, target);
}

void LimitToFourLanes(bool limit) {
    gFourLanesOnly.store(limit, std::memory_order_relaxed);
}

} // namespace curve_raster
