/*
 * Checks ReadWavChannel and WriteMonoWav against WAV files assembled byte by byte here, so reader
 * and writer are each measured against an independent encoding rather than against each other.
 * Local helpers pack little-endian sample words, wrap them in an extensible format header, or
 * splice an odd-sized chunk ahead of the data. CanonicalWav, AppendLe and the file helpers come
 * from the test support headers. The table-driven tests write each case to the same temporary
 * in.wav, read one channel back, and compare the samples, the frame count or the error text.
 */
#include "core/WavFileIo.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace roomfit::test;

// Words are written in order, each as width little-endian bytes, so several channels are given
// frame by frame: {1, 0x400000, ...} at width 3 is channel 0, then channel 1, of the first frame.
WavBytes Interleaved(const std::vector<uint32_t>& words, int width) {
    WavBytes out;
    for (uint32_t w : words)
        AppendLe(out, w, width);
    return out;
}

// The float's bytes are copied into an integer so Interleaved can lay them down like any sample
// word, without reading the float through a pointer of another type.
uint32_t FloatBits(float value) {
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

// The extensible form: a 40-byte format chunk whose subformat GUID begins
// with the plain format code.
WavBytes ExtensibleWav(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t subformat,
                       const WavBytes& data) {
    // Bytes per frame, e.g. 3 channels of 32 bits give 12; the byte rate below is built from it.
    const uint16_t blockAlign = uint16_t(channels * bits / 8);
    WavBytes out = {'R', 'I', 'F', 'F'};
    // The RIFF size counts everything after this field: 4 for WAVE, 48 for the format chunk
    // (8-byte header plus 40-byte body), 8 for the data chunk header, then the samples.
    AppendLe(out, uint32_t(4 + 48 + 8 + data.size()), 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // 40 = the 16 basic bytes + 2 for the extension size + the 22 extension bytes that follow.
    AppendLe(out, 40, 4);
    // This tag says nothing about integer or float, so the cases below expect the reader to take
    // the sample type from the subformat.
    AppendLe(out, 0xFFFE, 2);
    AppendLe(out, channels, 2);
    AppendLe(out, rate, 4);
    AppendLe(out, rate * blockAlign, 4);
    AppendLe(out, blockAlign, 2);
    AppendLe(out, bits, 2);
    AppendLe(out, 22, 2);   // extension size
    AppendLe(out, bits, 2); // valid bits
    AppendLe(out, 0, 4);    // channel mask
    // Only these two bytes differ between the cases: 1 gives integer expectations and 3 gives
    // float ones, as with the plain format tag.
    AppendLe(out, subformat, 2);
    out.insert(out.end(),
               {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    AppendLe(out, uint32_t(data.size()), 4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// An odd-sized chunk (with its pad byte) between the format and the data.
WavBytes WithOddChunkBeforeData(const WavBytes& canonical) {
    // In the 16-bit mono canonical file, 36 = 12 bytes of RIFF header + 8 of chunk header + 16 of
    // format body, so the data chunk header starts here.
    WavBytes out(canonical.begin(), canonical.begin() + 36);
    // The chunk declares 3 bytes and is followed by one pad byte, so the reader has to round the
    // odd size up, skip 12 bytes in all, and land on 'data'.
    out.insert(out.end(), {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0});
    out.insert(out.end(), canonical.begin() + 36, canonical.end());
    // The file grew by 12 bytes, so the little-endian RIFF size at offset 4 is rewritten to match.
    const uint32_t riffSize = uint32_t(out.size() - 8);
    for (int i = 0; i < 4; ++i)
        out[4 + size_t(i)] = uint8_t(riffSize >> (8 * i));
    return out;
}

// Integers are scaled by 2^(bits-1): 0x4000 / 32768 = 0.5, 0x8000 read as signed is -32768 and
// gives -1, and 24-bit 0xFFFFFF is -1, giving -1/8388608. The limit of 1000 frames exceeds every
// case, so samples and frames both equal the expected list.
TEST(WavFileIo, ReadsEveryPcmFormatScaledToFullScaleOne) {
    const struct {
        const char* what;
        WavBytes file;
        unsigned channel;
        std::vector<float> expected;
    } cases[] = {
        {"16-bit",
         CanonicalWav(1, 48000, 16, Interleaved({0x4000, 0x8000, 0x7FFF}, 2)),
         0,
         {0.5f, -1.0f, 32767.0f / 32768}},
        {"24-bit, second of two channels",
         CanonicalWav(2, 48000, 24, Interleaved({1, 0x400000, 2, 0x800000, 3, 0xFFFFFF}, 3)),
         1,
         {0.5f, -1.0f, -1.0f / 8388608}},
        {"32-bit integer",
         CanonicalWav(1, 48000, 32, Interleaved({0xC0000000u, 0x20000000u}, 4)),
         0,
         {-0.5f, 0.25f}},
        {"32-bit float",
         CanonicalWav(1, 44100, 32, Interleaved({FloatBits(0.25f), FloatBits(-1.5f)}, 4), 3),
         0,
         {0.25f, -1.5f}},
        {"extensible 24-bit",
         ExtensibleWav(1, 48000, 24, 1, Interleaved({0x200000, 0xE00000}, 3)),
         0,
         {0.25f, -0.25f}},
        {"extensible float, third of three channels",
         ExtensibleWav(3, 48000, 32, 3, Interleaved({0, 0, FloatBits(0.125f)}, 4)),
         2,
         {0.125f}},
        {"odd chunk before the data",
         WithOddChunkBeforeData(CanonicalWav(1, 48000, 16, Interleaved({0x2000, 0xE000}, 2))),
         0,
         {0.25f, -0.25f}},
    };
    // All cases share one directory, and each case overwrites in.wav before reading it.
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(dir.file("in.wav"), c.file);
        WavChannel wav;
        std::string error;
        ASSERT_TRUE(ReadWavChannel(dir.file("in.wav"), c.channel, 1000, wav, error)) << error;
        EXPECT_EQ(wav.samples, c.expected);
        EXPECT_EQ(wav.frames, c.expected.size());
    }
}

// A limit of 2 keeps only two samples, yet frames still reports all 5 in the data chunk, so a
// caller learns the file's length from a partial read.
TEST(WavFileIo, ReadsAtMostMaxFramesButCountsThemAll) {
    TempDir dir;
    WriteFileBytes(dir.file("in.wav"), CanonicalWav(1, 48000, 16, Interleaved({1, 2, 3, 4, 5}, 2)));
    WavChannel wav;
    std::string error;
    ASSERT_TRUE(ReadWavChannel(dir.file("in.wav"), 0, 2, wav, error));
    EXPECT_EQ(wav.samples.size(), 2u);
    EXPECT_EQ(wav.frames, 5u);
    EXPECT_EQ(wav.sampleRate, 48000u);
}

// Only a substring of the error is required, so the message may carry more text around the reason.
TEST(WavFileIo, RefusesWhatItCannotRead) {
    // Three 24-bit mono frames; its first 36 bytes hold the RIFF header and a whole format chunk
    // but nothing after, which serves as the no-data case.
    WavBytes truncated = CanonicalWav(1, 48000, 24, Interleaved({1, 2, 3}, 3));
    const struct {
        const char* what;
        WavBytes file;
        unsigned channel;
        const char* reason;
    } cases[] = {
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'}, 0, "not a WAV file"},
        {"empty file", {}, 0, "not a WAV file"},
        {"8-bit", CanonicalWav(1, 48000, 8, {1, 2}), 0, "unsupported sample format"},
        {"64-bit float", CanonicalWav(1, 48000, 64, WavBytes(16, 0), 3), 0, "unsupported sample format"},
        {"no data chunk", WavBytes(truncated.begin(), truncated.begin() + 36), 0, "no audio data"},
        {"channel 2 of a mono file", truncated, 1, "has 1 channel, no channel 2"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(dir.file("in.wav"), c.file);
        WavChannel wav;
        std::string error;
        EXPECT_FALSE(ReadWavChannel(dir.file("in.wav"), c.channel, 1000, wav, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    WavChannel wav;
    std::string error;
    // A path that does not exist fails before any parsing, with a reason of its own.
    EXPECT_FALSE(ReadWavChannel(dir.file("missing.wav"), 0, 1000, wav, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

// The same four samples go out in both formats. The expected integer bytes map 0.5 to 0x3FFFFF and
// -1.0 to 0x800000, and clip 1.5 to 0x7FFFFF.
TEST(WavFileIo, WritesMonoInt24AndFloat32) {
    TempDir dir;
    const std::vector<float> samples = {0.5f, -1.0f, 1.5f, 0.0f};
    std::string error;
    ASSERT_TRUE(WriteMonoWav(dir.file("i.wav"), 48000, samples, WavSampleFormat::Int24, error)) << error;
    ASSERT_TRUE(WriteMonoWav(dir.file("f.wav"), 44100, samples, WavSampleFormat::Float32, error)) << error;

    // Checked byte by byte against files assembled independently.
    EXPECT_EQ(ReadFileBytes(dir.file("i.wav")),
              CanonicalWav(1, 48000, 24, Interleaved({0x3FFFFF, 0x800000, 0x7FFFFF, 0}, 3)));
    // Float samples with the 18-byte format chunk and the "fact" chunk their readers expect.
    WavBytes floats = {'R', 'I', 'F', 'F', 66, 0, 0, 0, 'W', 'A', 'V', 'E',
                       'f', 'm', 't', ' ', 18, 0, 0, 0, 3,   0,   1,   0};
    // From byte 24: the sample rate, then the byte rate of 4 bytes per mono float frame.
    AppendLe(floats, 44100, 4);
    AppendLe(floats, 44100 * 4, 4);
    // Block align 4, 32 bits, and a zero extension size close the 18-byte format body. The fact
    // chunk's 4-byte body holds the frame count 4.
    floats.insert(floats.end(), {4, 0, 32, 0, 0, 0, 'f', 'a', 'c', 't', 4, 0, 0, 0, 4, 0, 0, 0});
    floats.insert(floats.end(), {'d', 'a', 't', 'a', 16, 0, 0, 0});
    const WavBytes sampleBytes =
        Interleaved({FloatBits(0.5f), FloatBits(-1.0f), FloatBits(1.5f), FloatBits(0.0f)}, 4);
    floats.insert(floats.end(), sampleBytes.begin(), sampleBytes.end());
    // The RIFF size of 66 = 4 (WAVE) + 26 (format) + 12 (fact) + 24 (data).
    EXPECT_EQ(ReadFileBytes(dir.file("f.wav")), floats);
    WavChannel back;
    // The float file reads back as the very input, 1.5 included, since only the 24-bit output was
    // clipped.
    ASSERT_TRUE(ReadWavChannel(dir.file("f.wav"), 0, 10, back, error)) << error;
    EXPECT_EQ(back.samples, samples);

    // A regular file where a folder should be.
    WriteFileBytes(dir.file("plain"), {1});
    // A path whose parent is a plain file cannot be created, so the write has to fail and say so.
    EXPECT_FALSE(WriteMonoWav(dir.file("plain") + "/x.wav", 48000, samples, WavSampleFormat::Int24, error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

} // namespace
