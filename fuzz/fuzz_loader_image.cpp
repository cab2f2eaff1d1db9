// Fuzzes the filter loader on whole file images, as plain and as enciphered
// data: no read outside the image, and taps only when they are all there.
#include "filters/CLoader.h"
#include "filters/FirFormat.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    unsetenv("ROOMFIT_FIR_KEY"); // the built-in key
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const CLoader loader;
    for (const bool enciphered : {false, true}) {
        t_PCM_WAV_HEADER header;
        FilterLoadStatus status = FilterLoadStatus::Ok;
        const std::vector<float> taps = loader.LoadWavData(enciphered, data, size, &header, &status);
        if (taps.empty()) {
            if (status == FilterLoadStatus::Ok)
                std::abort();
            continue;
        }
        const uint64_t dataSize = header.dataSize;
        const uint64_t dataOffset = header.dataOffset;
        if (status != FilterLoadStatus::Ok || taps.size() != dataSize / 3 || taps.size() > FIR_MAX_SAMPLES ||
            dataOffset + dataSize > size || (enciphered && dataSize % 8 != 0))
            std::abort();
        for (const float tap : taps)
            if (!(tap >= -2.0f && tap < 2.0f))
                std::abort();
    }
    return 0;
}
