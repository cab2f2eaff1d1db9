/*
 * Turns filter WAV files or in-memory filter images into the context's loaded-filter tables. Each
 * channel index is read through one loader inside CollectFilters. An absent path or image yields
 * no filter, while a read that fails yields a filter without taps.
 */
#include "filters/FilterFileContext.h"

#include "convolution/CCalculationContext.h"
#include "filters/CLoader.h"

#include <algorithm>

namespace {

// Loaded taps in the context's table form; null taps when the file could not be read.
CCalculationContext::LoadedFilter ToLoadedFilter(const std::vector<float>& taps,
                                                 const t_PCM_WAV_HEADER& header) {
    // A default filter with null taps marks a file that was named but could not be read. This is
    // distinct from the nullopt of an absent one.
    CCalculationContext::LoadedFilter filter;
    if (taps.empty())
        return filter;
    // The nothrow allocation turns a failed allocation into null taps, the same result as an
    // unreadable file, instead of an exception.
    filter.taps.reset(new (std::nothrow) float[taps.size()]);
    if (!filter.taps)
        return filter;
    std::copy(taps.begin(), taps.end(), filter.taps.get());
    filter.length = uint32_t(taps.size());
    filter.sampleRate = header.sampleRate;
    return filter;
}

} // namespace

bool SetFilters(CCalculationContext& context, const char* const* paths, int count) {
    const CLoader loader;
    return context.CollectFilters(count, [&](int i) -> std::optional<CCalculationContext::LoadedFilter> {
        if (paths[i] == nullptr || paths[i][0] == '\0')
            return std::nullopt;
        // The header starts zeroed so that nothing unset is taken as the sample rate.
        t_PCM_WAV_HEADER header{};
        return ToLoadedFilter(loader.LoadWavData(paths[i], &header), header);
    });
}

bool SetFilters(CCalculationContext& context, const uint8_t* const* images, const uint32_t* sizes,
                int count) {
    const CLoader loader;
    return context.CollectFilters(count, [&](int i) -> std::optional<CCalculationContext::LoadedFilter> {
        if (images[i] == nullptr)
            return std::nullopt;
        t_PCM_WAV_HEADER header{};
        return ToLoadedFilter(loader.LoadWavData(true, images[i], sizes[i], &header), header);
    });
}
