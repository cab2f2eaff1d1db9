/*
 * Checks MacAudioFile, a reader that opens a WAV path, describes it as an AudioStreamDescription,
 * reports a length in bytes and hands out its data through rawData without the first 6 bytes. Each
 * test writes bytes into the fixture's temporary folder with write() and opens them in a fresh
 * reader, where open returns 0 on success or one of the kOpen codes. The tests cover canonical and
 * extensible headers, files that must be refused with the right code, short and truncated data,
 * and a read that fails after open.
 */
#include "audio/MacAudioFile.h"
#include "control/SystemLog.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace roomfit::test;

namespace {

// Distinct, sign-mixed sample values, so that any shift or lost byte shows.
std::vector<int32_t> Ramp(size_t count) {
    std::vector<int32_t> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = int32_t((i * 104729) % 16777216) - 8388608;
    return samples;
}

// Copies the bytes in [from, to). Both bounds must lie within the vector, with from no greater
// than to. The tests pass from = 6 to match the 6 bytes rawData leaves out.
WavBytes Tail(const WavBytes& bytes, size_t from, size_t to) {
    return WavBytes(bytes.begin() + std::ptrdiff_t(from), bytes.begin() + std::ptrdiff_t(to));
}

class MacAudioFileTest : public ::testing::Test {
protected:
    // Writing the same name again overwrites the file, which lets one test reuse "case.wav" for
    // each case.
    std::string write(const std::string& name, const WavBytes& bytes) {
        WriteFileBytes(mDir.path() / name, bytes);
        return mDir.file(name);
    }
    // A fresh folder for each test, gone when the fixture is destroyed.
    TempDir mDir;
};

TEST_F(MacAudioFileTest, ReadsA24BitMonoFileWithoutItsFirstTwoSamples) {
    // 1000 samples at 3 bytes each make 3000 bytes, which is the expected lengthInBytes for this
    // mono file.
    const WavBytes data = Pack24(Ramp(1000));
    MacAudioFile file(write("mono.wav", CanonicalWav(1, 96000, 24, data)));
    ASSERT_EQ(file.open(), 0);

    const AudioStreamDescription format = *file.format();
    EXPECT_EQ(format.mSampleRate, 96000.0);
    EXPECT_EQ(format.mFormatID, kAudioFormatLinearPCM);
    // The exact flag value is compared, so a float, big-endian or non-packed flag would fail it.
    EXPECT_EQ(format.mFormatFlags, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked);
    EXPECT_EQ(format.mBytesPerPacket, 3u);
    EXPECT_EQ(format.mFramesPerPacket, 1u);
    EXPECT_EQ(format.mBytesPerFrame, 3u);
    EXPECT_EQ(format.mChannelsPerFrame, 1u);
    EXPECT_EQ(format.mBitsPerChannel, 24u);
    EXPECT_EQ(file.lengthInBytes(), 3000u);

    // Bytes 6 to 3000 are the 2994 bytes left once the first two 24-bit samples are dropped.
    EXPECT_EQ(file.rawData(), Tail(data, 6, 3000));
    EXPECT_EQ(file.rawData(), Tail(data, 6, 3000)) << "a second read replaces the block with the same data";

    // Closing resets the length to 0, and a second close still reports success.
    EXPECT_EQ(file.close(), 0);
    EXPECT_EQ(file.lengthInBytes(), 0u);
    EXPECT_EQ(file.close(), 0);
    ASSERT_EQ(file.open(), 0) << "a closed reader opens again";
    EXPECT_EQ(file.lengthInBytes(), 3000u);
}

// The length counts one channel whatever the file holds, and the data handed
// out is the start of the interleaved data.
TEST_F(MacAudioFileTest, CountsOneChannelForCanonicalAndExtensibleFiles) {
    struct Case {
        std::string name;
        WavBytes file;
        uint32_t channels;
        uint32_t bits;
        uint32_t length;
    };
    const std::string fixtures = std::string(ROOMFIT_SOURCE_DIR) + "/tests/data/audio/";
    const std::vector<Case> cases = {
        {"canonical stereo", CanonicalWav(2, 48000, 24, Pack24(Ramp(2000))), 2, 24, 3000},
        {"canonical 16-bit", CanonicalWav(1, 44100, 16, Pack24(Ramp(1000))), 1, 16, 3000},
        {"sox extensible mono", ReadFileBytes(fixtures + "extensible_24bit_mono.wav"), 1, 24, 3000},
        {"sox extensible stereo", ReadFileBytes(fixtures + "extensible_24bit_stereo.wav"), 2, 24, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MacAudioFile file(write("case.wav", c.file));
        ASSERT_EQ(file.open(), 0);
        EXPECT_EQ(file.format()->mChannelsPerFrame, c.channels);
        EXPECT_EQ(file.format()->mBitsPerChannel, c.bits);
        EXPECT_EQ(file.lengthInBytes(), c.length);
        // For stereo the compared bytes are taken straight from the interleaved data chunk, so
        // rawData does not separate the channels.
        EXPECT_EQ(file.rawData(), Tail(ChunkBody(c.file, "data"), 6, c.length));
    }
}

TEST_F(MacAudioFileTest, RejectsWhatIsNotAReadablePcmFile) {
    WavBytes adpcm = CanonicalWav(1, 48000, 4, Pack24(Ramp(10)), 2);
    WavBytes extensibleMp3 =
        ReadFileBytes(std::string(ROOMFIT_SOURCE_DIR) + "/tests/data/audio/extensible_24bit_mono.wav");
    extensibleMp3[44] = 0x55; // sub-format tag: MPEG layer 3
    WavBytes badBlockAlign = CanonicalWav(1, 48000, 24, Pack24(Ramp(10)));
    // Offset 32 of a canonical header is the block-align field; a 24-bit mono frame is 3 bytes, so
    // 1 contradicts it.
    badBlockAlign[32] = 1;
    WavBytes noData = CanonicalWav(1, 48000, 24, {});
    // Cutting to 36 bytes removes the data chunk's header. RIFF size 28 is 36 minus the 8-byte
    // RIFF preamble, so the only fault left is the missing data chunk.
    noData.resize(36);
    noData[4] = 28;

    // A folder that exists under a .wav name must fail as a file that cannot be opened, not as a
    // bad path.
    std::filesystem::create_directory(mDir.path() / "folder.wav");
    struct Case {
        std::string name;
        std::string path;
        int32_t expected;
    };
    // The explicit length 7 keeps the embedded NUL; without it the string would stop at "a".
    const std::vector<Case> cases = {
        {"empty path", "", MacAudioFile::kOpenNoPath},
        {"path with a NUL", std::string("a\0b.wav", 7), MacAudioFile::kOpenBadLocation},
        {"missing file", mDir.file("missing.wav"), MacAudioFile::kOpenCannotOpen},
        {"folder", mDir.file("folder.wav"), MacAudioFile::kOpenCannotOpen},
        {"text file", write("text.wav", {'h', 'e', 'l', 'l', 'o'}), MacAudioFile::kOpenCannotOpen},
        {"no data chunk", write("nodata.wav", noData), MacAudioFile::kOpenCannotOpen},
        {"ADPCM", write("adpcm.wav", adpcm), MacAudioFile::kOpenNoFormat},
        {"extensible MP3", write("mp3.wav", extensibleMp3), MacAudioFile::kOpenNoFormat},
        {"block size not the frame size", write("align.wav", badBlockAlign), MacAudioFile::kOpenNoFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MacAudioFile file(c.path);
        EXPECT_EQ(file.open(), c.expected);
    }
    MacAudioFile unnamed;
    EXPECT_EQ(unnamed.open(), MacAudioFile::kOpenNoPath);
}

TEST_F(MacAudioFileTest, ShortAndTruncatedData) {
    // Two samples are exactly the 6 bytes rawData drops.
    MacAudioFile twoSamples(write("two.wav", CanonicalWav(1, 48000, 24, Pack24({1, 2}))));
    ASSERT_EQ(twoSamples.open(), 0);
    EXPECT_EQ(twoSamples.lengthInBytes(), 6u);
    EXPECT_TRUE(twoSamples.rawData().empty());

    // A data chunk that claims more than the file holds counts the whole frames present.
    WavBytes cut = CanonicalWav(1, 48000, 24, Pack24(Ramp(100)));
    // 100 samples are 300 data bytes. Removing 151 bytes leaves 149 on disk, which is 49 whole
    // 3-byte frames, or 147 bytes.
    cut.resize(cut.size() - 150 - 1);
    MacAudioFile truncated(write("cut.wav", cut));
    ASSERT_EQ(truncated.open(), 0);
    EXPECT_EQ(truncated.lengthInBytes(), 147u);
    EXPECT_EQ(truncated.rawData(), Tail(Pack24(Ramp(100)), 6, 147));
}

TEST_F(MacAudioFileTest, AFailedReadIsLoggedAndHandsOutZeros) {
    std::vector<std::string> logged;
    SetSystemLogObserver([&](const std::string& line) { logged.push_back(line); });
    // Large enough that the data is not all in the stream's buffer when it vanishes.
    const std::string path = write("vanishing.wav", CanonicalWav(1, 48000, 24, Pack24(Ramp(100000))));
    MacAudioFile file(path);
    ASSERT_EQ(file.open(), 0);
    // The header survives, but the data the reader measured at open is gone.
    std::filesystem::resize_file(path, 44); // the data goes away after the length was taken

    EXPECT_NE(file.read(), 0);
    const std::vector<uint8_t> bytes = file.rawData();
    SetSystemLogObserver({});
    // 299994 is 300000 minus the 6 dropped bytes: the length from open is kept and the failed read
    // leaves zeros.
    EXPECT_EQ(bytes, WavBytes(299994, 0));
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], "err while reading = 5");
}

} // namespace
