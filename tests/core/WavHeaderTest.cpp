/*
 * Checks both ReadWavHeader overloads, one reading through a FILE* and one from a memory buffer,
 * on RIFF files built chunk by chunk here and on files written by the sox tool. It also checks
 * that InitWavHeader with WriteWavHeader produces a header that soxi reads. RiffBuilder appends
 * chunks with true or deliberately false sizes, and HeaderCases pairs those files with the
 * expected verdict and data position. ReadFromFile and ReadFromBuffer run the same bytes through
 * each reader, so every case compares the two. The sox tests run shell commands through
 * std::system and need sox and soxi on the path.
 */
#include "core/WavHeader.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using roomfit::test::ReadFileBytes;
using roomfit::test::TempDir;
using roomfit::test::WriteFileBytes;
using Bytes = std::vector<unsigned char>;

namespace {

// Lowest byte first; bits above width * 8 are dropped, so a value of 0x12345 at width 2 gives
// 0x45, 0x23.
void PutLe(Bytes& out, uint32_t value, int width) {
    for (int i = 0; i < width; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// A RIFF file assembled chunk by chunk; sizes may be overridden to lie.
class RiffBuilder {
public:
    // No pad byte is ever added, so an odd body moves every later chunk to an odd offset.
    RiffBuilder& chunk(const char* id, const Bytes& body) {
        return chunkWithSize(id, body, uint32_t(body.size()));
    }
    // The whole body is appended whatever size is declared, so a chunk can claim to be larger or
    // smaller than it is.
    RiffBuilder& chunkWithSize(const char* id, const Bytes& body, uint32_t declared) {
        mBody.insert(mBody.end(), id, id + 4);
        PutLe(mBody, declared, 4);
        mBody.insert(mBody.end(), body.begin(), body.end());
        return *this;
    }
    // The RIFF size is the 4 bytes of WAVE plus every chunk appended so far.
    Bytes build() const { return buildWithRiffSize(uint32_t(mBody.size() + 4)); }
    Bytes buildWithRiffSize(uint32_t riffSize) const {
        Bytes out = {'R', 'I', 'F', 'F'};
        PutLe(out, riffSize, 4);
        out.insert(out.end(), {'W', 'A', 'V', 'E'});
        out.insert(out.end(), mBody.begin(), mBody.end());
        return out;
    }

private:
    // Chunk headers and bodies that follow the WAVE tag.
    Bytes mBody;
};

// A plain format body of 16 bytes with tag 1. With channels 2, rate 48000 and 24 bits, the byte
// rate is 288000 and the block align 6. The 0xEE filler lengthens the body with no extension-size
// field, as in the case with 24 extra bytes, whose body is 40.
Bytes PcmFormat(uint16_t channels, uint32_t rate, uint16_t bits, size_t extraBytes = 0) {
    Bytes f;
    PutLe(f, 1, 2);
    PutLe(f, channels, 2);
    PutLe(f, rate, 4);
    PutLe(f, rate * channels * bits / 8, 4);
    PutLe(f, channels * bits / 8, 2);
    PutLe(f, bits, 2);
    f.resize(f.size() + extraBytes, 0xEE);
    return f;
}

Bytes Samples(size_t n) {
    Bytes data(n);
    for (size_t i = 0; i < n; ++i)
        data[i] = uint8_t(i * 7 + 1);
    return data;
}

// filePosition stays -1 for buffer reads; only ReadFromFile records where the stream was left.
struct ReadResult {
    bool ok = false;
    t_PCM_WAV_HEADER header{};
    long filePosition = -1;
};

// The bytes go through a real temporary file, so ftell after the read shows where the reader left
// the stream.
ReadResult ReadFromFile(const Bytes& bytes) {
    TempDir dir;
    const std::string path = dir.file("in.wav");
    WriteFileBytes(path, bytes);
    ReadResult r;
    FILE* f = fopen(path.c_str(), "rb");
    r.ok = ReadWavHeader(f, &r.header);
    r.filePosition = ftell(f);
    fclose(f);
    return r;
}

ReadResult ReadFromBuffer(const Bytes& bytes) {
    // An exact-size heap copy, so that any read past the end is seen by ASan.
    std::vector<uint8_t> exact(bytes.begin(), bytes.end());
    ReadResult r;
    // An empty buffer is passed as a null pointer with size 0.
    r.ok = ReadWavHeader(exact.empty() ? nullptr : exact.data(), exact.size(), &r.header);
    return r;
}

struct HeaderCase {
    const char* name;
    Bytes file;
    bool ok;
    uint32_t dataOffset;
    uint32_t dataSize;
};

// Every accepted case uses the same 2-channel, 48 kHz, 24-bit format, so the test checks those
// fields once for all of them.
std::vector<HeaderCase> HeaderCases() {
    const Bytes fmt = PcmFormat(2, 48000, 24);
    const Bytes data = Samples(60);
    const Bytes list = {'I', 'N', 'F', 'O', 'x', 'y', 'z', 'w', '1', '2'};
    std::vector<HeaderCase> cases;
    cases.push_back(
        {"canonical", RiffBuilder().chunk("fmt ", fmt).chunk("data", data).build(), true, 44, 60});
    // The 10-byte LIST body takes 18 bytes with its header, so the data starts that much later.
    cases.push_back({"list_before_data",
                     RiffBuilder().chunk("fmt ", fmt).chunk("LIST", list).chunk("data", data).build(), true,
                     44 + 18, 60});
    // 20 = 12 + the 8-byte data header. The reader has to walk past the samples to find fmt and
    // still report where they began.
    cases.push_back(
        {"data_before_fmt", RiffBuilder().chunk("data", data).chunk("fmt ", fmt).build(), true, 20, 60});
    // 24 filler bytes make a 40-byte format body and move the data 24 bytes later than in the
    // canonical case.
    cases.push_back({"extensible_format_block",
                     RiffBuilder().chunk("fmt ", PcmFormat(2, 48000, 24, 24)).chunk("data", data).build(),
                     true, 44 + 24, 60});
    // Both of these lack a chunk the reader needs, so each is rejected though its sizes are true.
    cases.push_back(
        {"no_data_chunk", RiffBuilder().chunk("fmt ", fmt).chunk("LIST", list).build(), false, 0, 0});
    cases.push_back(
        {"no_fmt_chunk", RiffBuilder().chunk("LIST", list).chunk("data", data).build(), false, 0, 0});
    // The data chunk lies beyond riffSize + 8: the walk stops at the limit.
    cases.push_back(
        {"data_beyond_riff_size",
         RiffBuilder().chunk("fmt ", fmt).chunk("LIST", list).chunk("data", data).buildWithRiffSize(40),
         false, 0, 0});
    // A chunk size that makes a 32-bit offset wrap back to the LIST chunk itself.
    cases.push_back({"size_wraps_to_same_chunk",
                     RiffBuilder()
                         .chunk("fmt ", fmt)
                         .chunkWithSize("LIST", list, 0xFFFFFFF8u)
                         .chunk("data", data)
                         .buildWithRiffSize(0xFFFFFFF0u),
                     false, 0, 0});
    // JUNK sits at offset 12, so 12 + 8 + 0xFFFFFFF0 wraps a 32-bit offset to 4, inside the RIFF
    // header, and the reader has to refuse it.
    cases.push_back({"size_wraps_to_start",
                     RiffBuilder()
                         .chunkWithSize("JUNK", list, 0xFFFFFFF0u)
                         .chunk("fmt ", fmt)
                         .chunk("data", data)
                         .buildWithRiffSize(0xFFFFFFFFu),
                     false, 0, 0});
    // Only the first byte of the RIFF tag changes; the rest is a valid file.
    cases.push_back(
        {"not_riff",
         [] {
             Bytes b = RiffBuilder().chunk("fmt ", PcmFormat(1, 8000, 16)).chunk("data", Samples(8)).build();
             b[0] = 'X';
             return b;
         }(),
         false, 0, 0});
    return cases;
}

} // namespace

// The unary + turns each header field into a plain value, promoted to int for narrow types, before
// EXPECT_EQ takes it.
TEST(WavHeader, BothReadersAgreeOnHandBuiltFiles) {
    for (const HeaderCase& c : HeaderCases()) {
        SCOPED_TRACE(c.name);
        for (const ReadResult& r : {ReadFromFile(c.file), ReadFromBuffer(c.file)}) {
            ASSERT_EQ(r.ok, c.ok);
            if (!c.ok)
                continue;
            EXPECT_EQ(+r.header.numChannels, 2);
            EXPECT_EQ(+r.header.sampleRate, 48000u);
            EXPECT_EQ(+r.header.bitsPerSample, 24);
            EXPECT_EQ(+r.header.blockAlign, 6);
            EXPECT_EQ(+r.header.dataOffset, c.dataOffset);
            EXPECT_EQ(+r.header.dataSize, c.dataSize);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.header.dataId), 4), "data");
        }
        if (c.ok) {
            // Only the file reader has a position, and it has to be left at the first sample byte.
            EXPECT_EQ(ReadFromFile(c.file).filePosition, long(c.dataOffset));
        }
    }
}

// The LIST body has 3 bytes and no pad byte, so the data chunk header starts at 47 = 12 + 24 + 11.
TEST(WavHeader, BufferReaderRejectsShortBuffersWithoutReadingPastThem) {
    const Bytes whole = RiffBuilder()
                            .chunk("fmt ", PcmFormat(1, 48000, 24))
                            .chunk("LIST", Samples(3))
                            .chunk("data", Samples(9))
                            .build();
    // The whole buffer is accepted, so each rejection below comes only from the cut.
    ASSERT_TRUE(ReadFromBuffer(whole).ok);
    // 47 bytes are rejected whatever they hold.
    EXPECT_FALSE(ReadFromBuffer(Bytes(whole.begin(), whole.begin() + 47)).ok);
    // Cut inside the data chunk's header: every cut that loses it is rejected.
    const size_t dataHeader = 12 + 24 + 11;
    // Cuts from 48 to 54 leave a partial data chunk header; the 47-byte cut is checked above.
    for (size_t cut = 48; cut < dataHeader + 8; ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(ReadFromBuffer(Bytes(whole.begin(), whole.begin() + long(cut))).ok);
    }
    // The format block must lie wholly inside the buffer.
    const Bytes lateFmt =
        RiffBuilder().chunk("data", Samples(30)).chunk("fmt ", PcmFormat(1, 48000, 24)).build();
    // Here fmt comes last, so dropping one byte shortens its body while the data chunk ahead stays
    // whole.
    EXPECT_FALSE(ReadFromBuffer(Bytes(lateFmt.begin(), lateFmt.end() - 1)).ok);
}

// Each case has sox synthesize 1000 samples of a sine (1000s in sox counts samples), so the data
// size is 1000 block aligns and the data runs to the end of the file.
TEST(WavHeader, ReadsFilesWrittenBySox) {
    struct SoxCase {
        const char* args;
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
        uint16_t formatTag;
    };
    // sox writes the extensible format (tag 0xFFFE) for more than 16 bits or two channels.
    const SoxCase cases[] = {
        {"-b 16", 2, 48000, 16, 1},
        {"-b 24", 1, 44100, 24, 0xFFFE},
        {"-b 32 -e floating-point", 1, 96000, 32, 3},
        {"-b 24", 8, 48000, 24, 0xFFFE},
    };
    TempDir dir;
    for (const SoxCase& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string path = dir.file("sox.wav");
        // -n is sox's null input, so synth makes the signal; the path is single-quoted for the
        // shell.
        const std::string cmd = "sox -V1 -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) +
                                " -n " + c.args + " '" + path + "' synth 1000s sine 1000";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        const Bytes bytes = ReadFileBytes(path);
        for (const ReadResult& r : {ReadFromFile(bytes), ReadFromBuffer(bytes)}) {
            ASSERT_TRUE(r.ok);
            EXPECT_EQ(+r.header.numChannels, c.channels);
            EXPECT_EQ(+r.header.sampleRate, c.rate);
            EXPECT_EQ(+r.header.bitsPerSample, c.bits);
            EXPECT_EQ(+r.header.formatTag, c.formatTag);
            EXPECT_EQ(+r.header.blockAlign, c.channels * c.bits / 8);
            EXPECT_EQ(+r.header.dataSize, 1000u * r.header.blockAlign);
            EXPECT_EQ(size_t(r.header.dataOffset) + r.header.dataSize, bytes.size());
        }
    }
}

// With arguments 44100, 1, 3 the header describes 3-byte, 24-bit frames: byte rate 44100 * 3 =
// 132300, and riffSize 36 is the 44-byte header less 8, with no data yet.
TEST(WavHeader, InitWavHeaderWritesAFileSoxReads) {
    t_PCM_WAV_HEADER h;
    InitWavHeader(&h, 44100, 1, 3);
    EXPECT_EQ(+h.riffSize, 36u);
    EXPECT_EQ(+h.fmtSize, 16u);
    EXPECT_EQ(+h.formatTag, 1);
    EXPECT_EQ(+h.byteRate, 132300u);
    EXPECT_EQ(+h.blockAlign, 3);
    EXPECT_EQ(+h.bitsPerSample, 24);
    EXPECT_EQ(+h.dataSize, 0u);
    EXPECT_EQ(+h.dataOffset, 44u);

    TempDir dir;
    const std::string path = dir.file("init.wav");
    const Bytes samples = Samples(3 * 441);
    // The caller fills in the sizes once the samples are known; riffSize is 36 + dataSize for this
    // 44-byte header.
    h.dataSize = uint32_t(samples.size());
    h.riffSize = 36 + h.dataSize;
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(WriteWavHeader(f, h));
    fwrite(samples.data(), 1, samples.size(), f);
    fclose(f);

    // 441 = 1323 sample bytes / 3 bytes per frame, which soxi has to report along with the rate
    // and the width.
    const std::string cmd = "test \"$(soxi -r '" + path + "') $(soxi -b '" + path + "') $(soxi -s '" + path +
                            "')\" = '44100 24 441'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    const Bytes bytes = ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 44u + samples.size());
    const ReadResult r = ReadFromBuffer(bytes);
    ASSERT_TRUE(r.ok);
    // Every byte of the header read back from the buffer matches the one written, dataOffset and
    // dataId included.
    EXPECT_EQ(std::memcmp(&r.header, &h, sizeof h), 0);
}
