// Fuzzes our FFmpeg wrapper on whole files: opening, decoding, looping and
// seeking must neither crash nor break the render contract (never more audio
// than asked for, silence after the end). FFmpeg itself is not instrumented,
// so the coverage that guides this run is the wrapper's.
#include "audio/AudioFileDecoder.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kFrames = 512;
constexpr int kMaxBlocks = 64; // a short look at each file keeps the runs fast

// One in-memory file, rewritten for every input.
int InputFile() {
    static const int fd = memfd_create("fuzz-audio", 0);
    return fd;
}

void RenderChecked(AudioFileDecoder& decoder, std::vector<float>& block) {
    for (int i = 0; i < kMaxBlocks; ++i) {
        const size_t audio = decoder.render(block.data(), kFrames);
        if (audio > kFrames)
            std::abort();
        for (size_t k = 2 * audio; k < block.size(); ++k)
            if (block[k] != 0.0f)
                std::abort();
        if (audio < kFrames)
            return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = InputFile();
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size))
        std::abort();
    AudioFileDecoder decoder;
    if (!decoder.open("/proc/self/fd/" + std::to_string(fd))) {
        if (decoder.error().empty())
            std::abort();
        return 0;
    }
    std::vector<float> block(2 * kFrames);
    const bool loop = size > 0 && (data[size - 1] & 1);
    if (decoder.start(0, loop))
        RenderChecked(decoder, block);
    if (decoder.seekToFraction(size > 1 ? data[size - 2] / 255.0 : 0.5))
        RenderChecked(decoder, block);
    if (decoder.durationSeconds() < 0 || decoder.channels() == 0 || decoder.sampleRate() <= 0)
        std::abort();
    return 0;
}
