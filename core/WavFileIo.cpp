/*
 * Reads one channel of a WAV file and writes mono WAV files. ParseLayout walks the RIFF chunks
 * into a Layout, resolving the extensible format code and rejecting sample formats DecodeSample
 * cannot handle. ReadWavChannel then reads whole frames in blocks of kFramesPerRead and decodes
 * only the chosen channel's bytes of each frame. WriteMonoWav builds all sample bytes first, then
 * writes either the 44-byte integer header from WavHeader or the 58-byte float header built here
 * with PutTag and PutLe, followed by the data.
 */
#include "core/WavFileIo.h"
#include "core/SampleScales.h"

#include "core/SampleConversions.h"
#include "core/WavHeader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// Frames per fread; the block buffer holds this many frames of every channel.
constexpr size_t kFramesPerRead = 16384;

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Text for the errno left by the last failing C library call.
std::string SystemReason() {
    return std::strerror(errno);
}

// ReadWavChannel relies on the checks ParseLayout makes on these fields: channels above zero and
// blockAlign equal to channels times bytes per sample.
struct Layout {
    uint16_t format = 0; // kFormatPcm or kFormatFloat, the extensible subformat resolved
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
    uint16_t blockAlign = 0;
    uint64_t dataOffset = 0;
    uint64_t dataSize = 0;
};

// Walks the chunks (each padded to an even size) for "fmt " and "data".
bool ParseLayout(FILE* file, uint64_t fileSize, Layout& layout, std::string& error) {
    uint8_t riff[12];
    if (std::fread(riff, 1, sizeof riff, file) != sizeof riff || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        error = "not a WAV file";
        return false;
    }
    bool haveFormat = false, haveData = false;
    uint64_t offset = 12;
    // The walk stops at the end of the file or once both chunks are found, so chunks after both
    // are never visited, and data may come before fmt.
    while (offset + 8 <= fileSize && !(haveFormat && haveData)) {
        uint8_t header[8];
        if (std::fseek(file, long(offset), SEEK_SET) != 0 || std::fread(header, 1, 8, file) != 8)
            break;
        const uint64_t size = Le32(header + 4);
        if (std::memcmp(header, "fmt ", 4) == 0) {
            uint8_t format[40] = {};
            // At most 40 body bytes are read; a 16-byte chunk leaves the rest of the zeroed array
            // as zeros.
            const size_t wanted = size_t(std::min<uint64_t>(size, sizeof format));
            if (size < 16 || std::fread(format, 1, wanted, file) != wanted) {
                error = "damaged format chunk";
                return false;
            }
            layout.format = Le16(format);
            layout.channels = Le16(format + 2);
            layout.sampleRate = Le32(format + 4);
            layout.blockAlign = Le16(format + 12);
            layout.bitsPerSample = Le16(format + 14);
            if (layout.format == kFormatExtensible) {
                // The subformat GUID starts with the plain format code.
                if (size < 40) {
                    error = "damaged extensible format chunk";
                    return false;
                }
                // The subformat sits at byte 24 of the extensible body, after the 16 basic bytes,
                // the extension size, the valid bits and the channel mask.
                layout.format = Le16(format + 24);
            }
            haveFormat = true;
        } else if (std::memcmp(header, "data", 4) == 0) {
            // For the clamp below: a data size of 0xFFFFFFFF at offset 44 in a 1000-byte file
            // gives 956 bytes.
            layout.dataOffset = offset + 8;
            // Writers that stream may leave the size open or too large.
            layout.dataSize = std::min(size, fileSize - layout.dataOffset);
            haveData = true;
        }
        // Odd sizes get one pad byte: a 3-byte chunk at offset 12 puts the next header at 12 + 8 +
        // 3 + 1 = 24.
        offset += 8 + size + (size & 1);
    }
    if (!haveFormat || !haveData) {
        error = haveFormat ? "no audio data in the WAV file" : "no format chunk in the WAV file";
        return false;
    }
    const bool integer =
        layout.format == kFormatPcm &&
        (layout.bitsPerSample == 16 || layout.bitsPerSample == 24 || layout.bitsPerSample == 32);
    const bool floating = layout.format == kFormatFloat && layout.bitsPerSample == 32;
    if (!integer && !floating) {
        error = "unsupported sample format (format " + std::to_string(layout.format) + ", " +
                std::to_string(layout.bitsPerSample) +
                " bits); 16, 24 or 32-bit integer or 32-bit float PCM needed";
        return false;
    }
    // A stereo 24-bit file, for example, must have blockAlign 6; the frame count and each
    // channel's byte offset in ReadWavChannel rest on this.
    if (layout.channels == 0 || layout.blockAlign != layout.channels * (layout.bitsPerSample / 8)) {
        error = "inconsistent format chunk";
        return false;
    }
    return true;
}

// bits is 16, 24 or 32 here, as ParseLayout allows nothing else; isFloat only matters at 32.
float DecodeSample(const uint8_t* p, uint16_t bits, bool isFloat) {
    switch (bits) {
    case 16:
        // -32768 gives exactly -1.0, while 32767 stays just below 1.0.
        return float(int16_t(Le16(p))) / 32768.0f;
    case 24:
        return float(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8) /
               float(kInt24FullScale);
    default:
        if (isFloat) {
            float value;
            const uint32_t word = Le32(p);
            std::memcpy(&value, &word, sizeof value);
            return value;
        }
        return float(double(int32_t(Le32(p))) / 2147483648.0);
    }
}

// Float samples need the extended format chunk (18 bytes) and a "fact" chunk
// with the sample count, as readers of the format expect.
constexpr uint32_t kFloatHeaderSize = 58;

// Appends the low width bytes of value, least significant first, whatever the host byte order.
void PutLe(std::vector<uint8_t>& out, uint32_t value, int width) {
    for (int i = 0; i < width; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void PutTag(std::vector<uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

// 58 bytes: 12 for RIFF and WAVE, 8 + 18 for the format chunk, 8 + 4 for fact and 8 for the data
// header; the RIFF size counts everything after its first 8 bytes, 50 + 4 * count.
std::vector<uint8_t> FloatHeader(uint32_t sampleRate, uint32_t count) {
    std::vector<uint8_t> out;
    PutTag(out, "RIFF");
    PutLe(out, kFloatHeaderSize - 8 + 4 * count, 4);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    PutLe(out, 18, 4);
    PutLe(out, kFormatFloat, 2);
    PutLe(out, 1, 2); // channels
    PutLe(out, sampleRate, 4);
    PutLe(out, sampleRate * 4, 4);
    PutLe(out, 4, 2);  // block align
    PutLe(out, 32, 2); // bits per sample
    PutLe(out, 0, 2);  // no extension
    PutTag(out, "fact");
    PutLe(out, 4, 4);
    PutLe(out, count, 4);
    PutTag(out, "data");
    PutLe(out, 4 * count, 4);
    return out;
}

} // namespace

bool ReadWavChannel(const std::string& path, unsigned channel, size_t maxFrames, WavChannel& out,
                    std::string& error) {
    // out is cleared first; after a channel out of range it still carries the file's rate,
    // channels, bit depth and frame count, with no samples.
    out = WavChannel{};
    File file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        error = "cannot open " + path + ": " + SystemReason();
        return false;
    }
    if (std::fseek(file.get(), 0, SEEK_END) != 0) {
        error = "cannot read " + path + ": " + SystemReason();
        return false;
    }
    // The size found at the end bounds both the chunk walk and the clamp on the data size.
    const long end = std::ftell(file.get());
    std::rewind(file.get());
    if (end < 0) {
        error = "cannot read " + path + ": " + SystemReason();
        return false;
    }
    Layout layout;
    if (!ParseLayout(file.get(), uint64_t(end), layout, error)) {
        error = path + ": " + error;
        return false;
    }
    out.sampleRate = layout.sampleRate;
    out.channels = layout.channels;
    out.bitsPerSample = layout.bitsPerSample;
    out.isFloat = layout.format == kFormatFloat;
    // Whole frames only: 1000 data bytes at blockAlign 6 give 166 frames, and the last 4 bytes are
    // ignored.
    out.frames = layout.dataSize / layout.blockAlign;
    if (channel >= layout.channels) {
        error = path + " has " + std::to_string(layout.channels) + " channel" +
                (layout.channels == 1 ? "" : "s") + ", no channel " + std::to_string(channel + 1);
        return false;
    }

    // maxFrames caps only what is read; out.frames keeps the file's count.
    const size_t frames = size_t(std::min<uint64_t>(out.frames, maxFrames));
    const size_t bytesPerSample = layout.bitsPerSample / 8;
    out.samples.resize(frames);
    std::vector<uint8_t> block(kFramesPerRead * layout.blockAlign);
    if (std::fseek(file.get(), long(layout.dataOffset), SEEK_SET) != 0) {
        error = "cannot read " + path + ": " + SystemReason();
        return false;
    }
    for (size_t done = 0; done < frames;) {
        const size_t count = std::min(kFramesPerRead, frames - done);
        // fread counts complete blocks of blockAlign bytes, so a partial last frame also counts as
        // the data ending early.
        if (std::fread(block.data(), layout.blockAlign, count, file.get()) != count) {
            error = "cannot read " + path + ": the audio data ends early";
            return false;
        }
        for (size_t i = 0; i < count; ++i)
            out.samples[done + i] =
                DecodeSample(block.data() + i * layout.blockAlign + channel * bytesPerSample,
                             layout.bitsPerSample, out.isFloat);
        done += count;
    }
    return true;
}

bool WriteMonoWav(const std::string& path, uint32_t sampleRate, const std::vector<float>& samples,
                  WavSampleFormat format, std::string& error) {
    const bool int24 = format == WavSampleFormat::Int24;
    const uint64_t dataSize = uint64_t(samples.size()) * (int24 ? 3 : 4);
    // The bound uses the larger float header, so either RIFF size field (36 + dataSize or 50 +
    // dataSize) fits in 32 bits.
    if (dataSize > std::numeric_limits<uint32_t>::max() - kFloatHeaderSize) {
        error = "too many samples for a WAV file";
        return false;
    }
    std::vector<uint8_t> data;
    if (int24) {
        data.resize(size_t(dataSize));
        std::vector<float> clipped(samples); // the conversion clips its source in place
        ArrFloat32_To_Int24(clipped.data(), data.data(), clipped.size());
    } else {
        data.reserve(size_t(dataSize));
        for (float sample : samples) {
            uint32_t word;
            // The float's bit pattern goes out little-endian, as format tag 3 expects.
            std::memcpy(&word, &sample, sizeof word);
            PutLe(data, word, 4);
        }
    }

    File file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) {
        error = "cannot write " + path + ": " + SystemReason();
        return false;
    }
    bool written;
    if (int24) {
        t_PCM_WAV_HEADER header;
        // Mono with three bytes per sample gives blockAlign 3 and 24 bits.
        InitWavHeader(&header, sampleRate, 1, 3);
        header.dataSize = uint32_t(dataSize);
        // 36 is the header's 44 bytes minus the first 8.
        header.riffSize = uint32_t(36 + dataSize);
        written = WriteWavHeader(file.get(), header);
    } else {
        const std::vector<uint8_t> header = FloatHeader(sampleRate, uint32_t(samples.size()));
        written = std::fwrite(header.data(), 1, header.size(), file.get()) == header.size();
    }
    // The data is written only after a complete header.
    written = written && std::fwrite(data.data(), 1, data.size(), file.get()) == data.size();
    // release hands the stream to fclose here, so its result, which can report a failed final
    // flush, is checked and the unique_ptr does not close it again.
    const bool closed = std::fclose(file.release()) == 0;
    if (written && closed)
        return true;
    // errno comes from whichever write or close failed.
    error = "cannot write " + path + ": " + SystemReason();
    return false;
}
