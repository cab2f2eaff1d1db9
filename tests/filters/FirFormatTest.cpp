/*
 * Tests the .fir file format: a 44-byte WAV header whose RIFF size is data plus 44, then the taps.
 * The taps are truncated to signed 24-bit little-endian samples and enciphered in 8-byte blocks
 * with the key. Expected bytes are built by hand with the WavBytes helpers and compared with what
 * MakeFirHeader, EncodeFirSampleData and WriteFirFile produce, with CCrypto::DecrInplace undoing
 * the cipher. Tap counts that do not fill whole blocks are refused, and so are failed opens and
 * short writes.
 */
#include "filters/FirFormat.h"
#include "filters/CCrypto.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBytes.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using roomfit::test::AppendLe;
using roomfit::test::AppendText;
using roomfit::test::Pack24;
using roomfit::test::ReadFileBytes;
using roomfit::test::TempDir;

// A fixed key of four 32-bit words used by every test here.
const FirKey kKey = {0x00010203u, 0x04050607u, 0x08090A0Bu, 0x0C0D0E0Fu};

// The 44 header bytes a ".fir" file must start with, written out field by field.
std::vector<uint8_t> ExpectedFirHeader(uint32_t rate, uint32_t taps) {
    std::vector<uint8_t> h;
    AppendText(h, "RIFF");
    AppendLe(h, 3 * taps + 44, 4); // data plus 44, not plus 36
    AppendText(h, "WAVE");
    AppendText(h, "fmt ");
    AppendLe(h, 16, 4);
    // Format 1 (PCM), then one channel.
    AppendLe(h, 1, 2);
    AppendLe(h, 1, 2);
    AppendLe(h, rate, 4);
    // Byte rate for mono 3-byte samples, followed by block alignment 3 and 24 bits.
    AppendLe(h, rate * 3, 4);
    AppendLe(h, 3, 2);
    AppendLe(h, 24, 2);
    AppendText(h, "data");
    AppendLe(h, 3 * taps, 4);
    return h;
}

std::vector<double> Ramp(size_t count) {
    std::vector<double> taps(count);
    // Each value is a residue mod 2^24 minus 2^23, so it lies in -8388608 to 8388607, the whole
    // signed 24-bit range. The values are whole numbers, so truncation leaves them unchanged; i =
    // 0 gives -8388608.
    for (size_t i = 0; i < count; ++i)
        taps[i] = double((int64_t(i) * 2654435761LL) % 16777216 - 8388608);
    return taps;
}

TEST(FirFormat, HeaderMatchesTheFileLayout) {
    for (const auto& [rate, taps] : {std::pair{44100u, 1024u}, {88200u, 1024u}, {48000u, 4096u}}) {
        const t_PCM_WAV_HEADER header = MakeFirHeader(rate, taps);
        // Copied out first so that EXPECT_EQ, which takes references, gets a local instead of the
        // header's field.
        const uint32_t dataOffset = header.dataOffset;
        EXPECT_EQ(dataOffset, 44u);
        TempDir dir;
        FILE* file = std::fopen(dir.file("h").c_str(), "wb");
        ASSERT_TRUE(file);
        ASSERT_TRUE(WriteWavHeader(file, header));
        std::fclose(file);
        EXPECT_EQ(ReadFileBytes(dir.file("h")), ExpectedFirHeader(rate, taps)) << rate << " " << taps;
    }
}

TEST(FirFormat, SampleDataIsPacked24BitThenEncipheredAsBigEndianBlocks) {
    const std::vector<double> taps = {4194304.0, -1.7, 4194304.9, 8388607.0, -8388608.0, 0.0, 1.0, -1.0};
    // Eight taps make 24 bytes, three whole 8-byte blocks; -1.7 becomes -1 and 4194304.9 becomes
    // 4194304.
    std::vector<uint8_t> plain =
        Pack24({4194304, -1, 4194304, 8388607, -8388608, 0, 1, -1}); // truncation toward zero
    ASSERT_EQ(plain.size(), 24u);
    // 4194304 is 0x400000, stored low byte first.
    EXPECT_EQ((std::vector<uint8_t>(plain.begin(), plain.begin() + 3)),
              (std::vector<uint8_t>{0x00, 0x00, 0x40}));

    const std::vector<uint8_t> data = EncodeFirSampleData(taps.data(), taps.size(), kKey);
    ASSERT_EQ(data.size(), plain.size());
    EXPECT_NE(data, plain);
    std::vector<uint8_t> deciphered = data;
    // Returns 24 here, the whole buffer.
    EXPECT_EQ(CCrypto::DecrInplace(deciphered.data(), deciphered.size(), kKey.data()), 24u);
    EXPECT_EQ(deciphered, plain);

    // The first block, built from the words by hand: bytes 0-3 and 4-7 big-endian.
    const uint32_t in[2] = {
        uint32_t(plain[0]) << 24 | uint32_t(plain[1]) << 16 | uint32_t(plain[2]) << 8 | plain[3],
        uint32_t(plain[4]) << 24 | uint32_t(plain[5]) << 16 | uint32_t(plain[6]) << 8 | plain[7]};
    uint32_t out[2];
    // Each cipher word is stored high byte first: data[0] is out[0]'s top byte and data[3] its
    // bottom byte.
    encipher(in, out, kKey.data());
    EXPECT_EQ(data[0], uint8_t(out[0] >> 24));
    EXPECT_EQ(data[3], uint8_t(out[0]));
    EXPECT_EQ(data[4], uint8_t(out[1] >> 24));
    EXPECT_EQ(data[7], uint8_t(out[1]));
}

TEST(FirFormat, WrittenFileIsHeaderThenEncipheredDataAndNothingElse) {
    TempDir dir;
    const std::vector<double> taps = Ramp(1024);
    const std::string path = dir.file("Left.fir");
    ASSERT_EQ(WriteFirFile(path.c_str(), 88200, taps.data(), taps.size(), kKey), FirWriteResult::Ok);

    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    // 1024 taps times 3 gives 3072 data bytes.
    ASSERT_EQ(bytes.size(), 44u + 3072u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 44), ExpectedFirHeader(88200, 1024));
    std::vector<uint8_t> data(bytes.begin() + 44, bytes.end());
    CCrypto::DecrInplace(data.data(), data.size(), kKey.data());
    std::vector<int32_t> expected(taps.begin(), taps.end());
    EXPECT_EQ(data, Pack24(expected));
}

TEST(FirFormat, TapCountsThatMakePartialBlocksOrExceedTheLoaderAreRefused) {
    // Valid counts here are the multiples of 8 from 8 to 65536. 8 taps give 24 bytes (three
    // blocks), 4100 is not a multiple of 8, and 65544 lies above 65536.
    const struct {
        size_t taps;
        bool valid;
    } cases[] = {{0, false},   {1, false},    {7, false},    {8, true},     {1024, true},
                 {4096, true}, {4100, false}, {65536, true}, {65544, false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsValidFirTapCount(c.taps), c.valid) << c.taps;

    TempDir dir;
    const std::vector<double> taps(12, 0.0);
    // 12 taps make 36 bytes, four and a half blocks, so the write gives BadLength and creates no
    // file.
    EXPECT_EQ(WriteFirFile(dir.file("a.fir").c_str(), 48000, taps.data(), 12, kKey),
              FirWriteResult::BadLength);
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.fir")));
    EXPECT_TRUE(EncodeFirSampleData(taps.data(), 12, kKey).empty());
    // 8 taps are valid, so the missing folder is the only fault.
    EXPECT_EQ(WriteFirFile(dir.file("missing/a.fir").c_str(), 48000, taps.data(), 8, kKey),
              FirWriteResult::CannotOpen);
}

TEST(FirFormat, ShortWriteDeletesTheFile) {
    TempDir dir;
    const std::string path = dir.file("full.fir");
    const std::vector<double> taps = Ramp(4096);
    // 4096 taps need 12332 bytes, over the 1000-byte limit.
    EXPECT_TRUE(roomfit::test::SucceedsUnderFileSizeLimit(1000, [&] {
        return WriteFirFile(path.c_str(), 48000, taps.data(), taps.size(), kKey) ==
               FirWriteResult::ShortWrite;
    }));
    // The partial file is deleted.
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
