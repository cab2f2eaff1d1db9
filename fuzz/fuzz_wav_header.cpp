// Fuzzes the in-memory WAV header reader: it must never read outside the
// buffer, and what it reports must lie inside it.
#include "core/WavHeader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    t_PCM_WAV_HEADER header;
    if (!ReadWavHeader(data, size, &header))
        return 0;
    const uint32_t dataOffset = header.dataOffset;
    if (size < 48 || dataOffset < 20 || dataOffset > size)
        std::abort();
    return 0;
}
