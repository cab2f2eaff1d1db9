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

inline void AppendText(WavBytes& out, const char* four) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(four[i]));
}

struct WavSpec {
    uint32_t sampleRate = 48000;
    uint16_t channels = 1;
    uint16_t bitsPerSample = 24;
    uint16_t formatTag = 1;        // 1 integer PCM, 3 float
    int64_t declaredDataSize = -1; // -1: the real size of the data
    int64_t declaredRiffSize = -1; // -1: 36 + data size (standard WAV)
};

// A file with the canonical 44-byte header: "fmt " of 16 bytes, then "data";
// the sizes in the header may be declared wrongly on purpose.
inline WavBytes SpecWav(const WavSpec& spec, const WavBytes& data) {
    const uint32_t dataSize =
        spec.declaredDataSize < 0 ? uint32_t(data.size()) : uint32_t(spec.declaredDataSize);
    const uint32_t riffSize = spec.declaredRiffSize < 0 ? 36 + dataSize : uint32_t(spec.declaredRiffSize);
    const uint16_t blockAlign = uint16_t(spec.channels * ((spec.bitsPerSample + 7) / 8));
    WavBytes out;
    AppendText(out, "RIFF");
    AppendLe(out, riffSize, 4);
    AppendText(out, "WAVE");
    AppendText(out, "fmt ");
    AppendLe(out, 16, 4);
    AppendLe(out, spec.formatTag, 2);
    AppendLe(out, spec.channels, 2);
    AppendLe(out, spec.sampleRate, 4);
    AppendLe(out, spec.sampleRate * blockAlign, 4);
    AppendLe(out, blockAlign, 2);
    AppendLe(out, spec.bitsPerSample, 2);
    AppendText(out, "data");
    AppendLe(out, dataSize, 4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

inline WavBytes CanonicalWav(uint16_t channels, uint32_t rate, uint16_t bits, const WavBytes& data,
                             uint16_t formatTag = 1) {
    return SpecWav({.sampleRate = rate, .channels = channels, .bitsPerSample = bits, .formatTag = formatTag},
                   data);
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
