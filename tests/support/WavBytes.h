#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

// WAV files assembled byte by byte for tests, independent of the code under test.
namespace roomfit::test {

using WavBytes = std::vector<unsigned char>;

inline void AppendLe(WavBytes& out, uint32_t value, int width) {
    for (int i = 0; i < width; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// Packed 24-bit little-endian samples.
inline WavBytes Pack24(const std::vector<int32_t>& samples) {
    WavBytes out;
    for (int32_t s : samples)
        AppendLe(out, uint32_t(s), 3);
    return out;
}

// A file with the canonical 44-byte header: "fmt " of 16 bytes, then "data".
inline WavBytes CanonicalWav(uint16_t channels, uint32_t rate, uint16_t bits, const WavBytes& data,
                             uint16_t formatTag = 1) {
    const uint16_t blockAlign = uint16_t(channels * ((bits + 7) / 8));
    WavBytes out = {'R', 'I', 'F', 'F'};
    AppendLe(out, uint32_t(36 + data.size()), 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    AppendLe(out, 16, 4);
    AppendLe(out, formatTag, 2);
    AppendLe(out, channels, 2);
    AppendLe(out, rate, 4);
    AppendLe(out, rate * blockAlign, 4);
    AppendLe(out, blockAlign, 2);
    AppendLe(out, bits, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    AppendLe(out, uint32_t(data.size()), 4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The body of the first chunk with the given identifier (empty when absent),
// found by walking the chunks from offset 12.
inline WavBytes ChunkBody(const WavBytes& file, const char* id) {
    size_t offset = 12;
    while (offset + 8 <= file.size()) {
        const uint32_t size = uint32_t(file[offset + 4] | file[offset + 5] << 8 | file[offset + 6] << 16 |
                                       uint32_t(file[offset + 7]) << 24);
        if (std::memcmp(&file[offset], id, 4) == 0 && offset + 8 + size <= file.size())
            return WavBytes(file.begin() + std::ptrdiff_t(offset + 8),
                            file.begin() + std::ptrdiff_t(offset + 8 + size));
        offset += 8 + size;
    }
    return {};
}

} // namespace roomfit::test
