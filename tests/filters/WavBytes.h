#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace roomfit::test {

// Builds WAV files byte by byte, independently of the production writer, so
// that fixtures check the format rather than restate the code.
struct WavSpec {
    uint32_t sampleRate = 48000;
    uint16_t channels = 1;
    uint16_t bitsPerSample = 24;
    int64_t declaredDataSize = -1; // -1: the real size of the data
    int64_t declaredRiffSize = -1; // -1: 36 + data size (standard WAV)
};

inline void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

inline void PutText(std::vector<uint8_t>& out, const char* four) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(four[i]));
}

inline std::vector<uint8_t> WavBytes(const WavSpec& spec, const std::vector<uint8_t>& data) {
    const uint32_t dataSize =
        spec.declaredDataSize < 0 ? uint32_t(data.size()) : uint32_t(spec.declaredDataSize);
    const uint32_t riffSize = spec.declaredRiffSize < 0 ? 36 + dataSize : uint32_t(spec.declaredRiffSize);
    const uint16_t bytesPerSample = spec.bitsPerSample / 8;
    std::vector<uint8_t> out;
    PutText(out, "RIFF");
    PutLe(out, riffSize, 4);
    PutText(out, "WAVE");
    PutText(out, "fmt ");
    PutLe(out, 16, 4);
    PutLe(out, 1, 2);
    PutLe(out, spec.channels, 2);
    PutLe(out, spec.sampleRate, 4);
    PutLe(out, spec.sampleRate * spec.channels * bytesPerSample, 4);
    PutLe(out, spec.channels * bytesPerSample, 2);
    PutLe(out, spec.bitsPerSample, 2);
    PutText(out, "data");
    PutLe(out, dataSize, 4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Packed 24-bit two's complement, least significant byte first.
inline std::vector<uint8_t> Pack24(const std::vector<int32_t>& values) {
    std::vector<uint8_t> out;
    for (int32_t v : values)
        PutLe(out, uint32_t(v) & 0xFFFFFFu, 3);
    return out;
}

// Sets or clears an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : mName(name) {
        if (const char* old = std::getenv(name)) {
            mOld = old;
            mHadOld = true;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (mHadOld)
            setenv(mName, mOld.c_str(), 1);
        else
            unsetenv(mName);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* mName;
    std::string mOld;
    bool mHadOld = false;
};

} // namespace roomfit::test
