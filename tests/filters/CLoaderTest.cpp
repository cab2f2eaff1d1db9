/*
 * Tests CLoader, which reads 24-bit mono WAV filter files, plain or enciphered, into float taps
 * scaled so that 2^22 becomes 1.0. The images are built in memory with the WavBytes helpers and
 * enciphered with the key ActiveFirKey chooses. They are loaded both through a file path and from
 * a byte buffer, and the two routes must agree. The cases cover recognising enciphered files by
 * extension, the size and format limits with their status codes, a key taken from the environment,
 * and the helpers Int24ToFloat and ConvertToWinPath.
 */
#include "filters/CLoader.h"
#include "filters/CCrypto.h"
#include "filters/FirFormat.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBytes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using roomfit::test::Pack24;
using roomfit::test::ReadFileBytes;
using roomfit::test::ScopedEnv;
using roomfit::test::SpecWav;
using roomfit::test::TempDir;
using roomfit::test::WavBytes;
using roomfit::test::WavSpec;
using roomfit::test::WriteFileBytes;

// Eight samples make three whole cipher blocks.
const std::vector<int32_t> kSamples = {4194304, -8388608, 8388607, 0, 1, -1, 123456, -4194304};

// Divides each sample by 2^22 through ldexp, so 4194304 gives 1.0 and -8388608 gives -2.0.
std::vector<float> FilterScale(const std::vector<int32_t>& samples) {
    std::vector<float> out;
    for (int32_t v : samples)
        out.push_back(float(std::ldexp(double(v), -22)));
    return out;
}

// A ".fir" image built by hand: a standard-layout header, then the packed
// samples enciphered with the key in force.
std::vector<uint8_t> EncipheredImage(const std::vector<int32_t>& samples, uint32_t rate = 48000) {
    std::vector<uint8_t> data = Pack24(samples);
    const FirKeyChoice key = ActiveFirKey();
    // Enciphers only the packed samples, so the header stays readable. The key is read at call
    // time, so any ScopedEnv around the call decides it.
    CCrypto::EncrInplace(data.data(), data.size(), key.key->data());
    WavSpec spec;
    spec.sampleRate = rate;
    spec.declaredRiffSize = int64_t(data.size()) + 44;
    return SpecWav(spec, data);
}

class LoaderTest : public ::testing::Test {
protected:
    // Constructed with nullptr for FIR_KEY_VARIABLE, so each test starts from the built-in key
    // unless a nested ScopedEnv sets another.
    ScopedEnv mBuiltInKey{FIR_KEY_VARIABLE, nullptr};
    TempDir mDir;
    CLoader mLoader;

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = mDir.file(name);
        WriteFileBytes(path, bytes);
        return path;
    }
};

TEST_F(LoaderTest, EncipheredAndPlainFilesLoadAsFilterScaleTaps) {
    const std::vector<float> expected = FilterScale(kSamples);
    const std::vector<uint8_t> plain = SpecWav({.sampleRate = 96000}, Pack24(kSamples));
    const struct {
        std::string name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"Left.fir", EncipheredImage(kSamples, 96000)},
        {"Left.wav", plain},
        {"Left.FIR", plain}, // the extension is compared case-sensitively
        {"fir", plain},
    };
    for (const auto& c : cases) {
        t_PCM_WAV_HEADER header;
        // status starts as NoMemory, so reading Ok afterwards proves the loader wrote it.
        FilterLoadStatus status = FilterLoadStatus::NoMemory;
        // Only "Left.fir" is enciphered. The other three are plain and must load the same, because
        // the enciphered reading applies only to a lower-case ".fir" suffix.
        EXPECT_EQ(mLoader.LoadWavData(Write(c.name, c.bytes).c_str(), &header, &status), expected) << c.name;
        EXPECT_EQ(status, FilterLoadStatus::Ok);
        EXPECT_EQ(+header.sampleRate, 96000u);
        // 24 bytes of data are 8 samples of 3 bytes each.
        EXPECT_EQ(+header.dataSize, 24u);
    }
}

TEST_F(LoaderTest, ExplicitFlagAndImageVariantsAgreeWithTheFile) {
    const std::vector<float> expected = FilterScale(kSamples);
    const std::vector<uint8_t> image = EncipheredImage(kSamples);
    const std::string path = Write("named-plain.wav", image);
    t_PCM_WAV_HEADER header;
    // With the enciphered flag set, a file named ".wav" is still deciphered. With it clear, the
    // ciphertext is read as samples and the taps differ.
    EXPECT_EQ(mLoader.LoadWavData(path.c_str(), &header, true, false), expected);
    EXPECT_NE(mLoader.LoadWavData(path.c_str(), &header, false, true), expected);

    const std::vector<uint8_t> copy = image;
    // The buffer overload takes the flag first, and its result must match loading from the file.
    EXPECT_EQ(mLoader.LoadWavData(true, image.data(), image.size(), &header), expected);
    EXPECT_EQ(image, copy); // never deciphered in place
    EXPECT_NE(mLoader.LoadWavData(false, image.data(), image.size(), &header), expected);
}

TEST_F(LoaderTest, FileWrittenByTheFilterWriterLoadsBack) {
    std::vector<double> impulse(4096, 0.0);
    // 4194304 is 2^22, so it loads as exactly 1.0f, and -2097152 loads as -0.5f.
    impulse[0] = 4194304.0; // a flat correction: unity in the filter scale
    impulse[4095] = -2097152.0;
    const std::string path = mDir.file("Flat.fir");
    ASSERT_EQ(WriteFirFile(path.c_str(), 48000, impulse.data(), impulse.size(), *ActiveFirKey().key),
              FirWriteResult::Ok);
    t_PCM_WAV_HEADER header;
    const std::vector<float> taps = mLoader.LoadWavData(path.c_str(), &header);
    ASSERT_EQ(taps.size(), 4096u);
    EXPECT_EQ(+header.sampleRate, 48000u);
    EXPECT_EQ(taps[0], 1.0f);
    EXPECT_EQ(taps[4095], -0.5f);
    for (size_t i = 1; i < 4095; ++i)
        ASSERT_EQ(taps[i], 0.0f) << i;

    const std::vector<uint8_t> image = ReadFileBytes(path);
    // Loading the same bytes from memory must give the same taps as loading from the path.
    EXPECT_EQ(mLoader.LoadWavData(true, image.data(), image.size(), &header), taps);
}

// 65536 samples is the largest filter accepted, and one more gives TooManySamples. Each case is
// loaded both from a file and from memory, and both routes must report the same status and tap
// count.
TEST_F(LoaderTest, LimitsAndMalformedFilesGiveNoTaps) {
    const std::vector<uint8_t> samples65536 = Pack24(std::vector<int32_t>(65536, 7));
    const std::vector<uint8_t> samples65537 = Pack24(std::vector<int32_t>(65537, 7));
    const std::vector<uint8_t> eight = Pack24(kSamples);
    std::vector<uint8_t> truncated = SpecWav({}, eight);
    // Cutting one byte leaves the file shorter than its declared data, which gives ShortRead with
    // or without the cipher.
    truncated.resize(truncated.size() - 1);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool enciphered;
        FilterLoadStatus status;
        size_t taps;
    } cases[] = {
        {"65536 samples", SpecWav({}, samples65536), false, FilterLoadStatus::Ok, 65536},
        {"65536 enciphered", EncipheredImage(std::vector<int32_t>(65536, 7)), true, FilterLoadStatus::Ok,
         65536},
        {"65537 samples", SpecWav({}, samples65537), false, FilterLoadStatus::TooManySamples, 0},
        {"16-bit", SpecWav({.bitsPerSample = 16}, std::vector<uint8_t>(24, 1)), false,
         FilterLoadStatus::Not24Bit, 0},
        {"stereo", SpecWav({.channels = 2}, eight), false, FilterLoadStatus::NotMono, 0},
        {"no samples", SpecWav({.declaredDataSize = 0}, std::vector<uint8_t>(4, 0)), false,
         FilterLoadStatus::NoSamples, 0},
        {"partial sample", SpecWav({}, std::vector<uint8_t>(25, 1)), false, FilterLoadStatus::PartialSample,
         0},
        {"partial block", SpecWav({}, Pack24({1, 2, 3})), true, FilterLoadStatus::PartialBlock, 0},
        {"data past the end", truncated, false, FilterLoadStatus::ShortRead, 0},
        {"data past the end, enciphered", truncated, true, FilterLoadStatus::ShortRead, 0},
        {"not RIFF", std::vector<uint8_t>(64, 'x'), false, FilterLoadStatus::NotWav, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Write("case.wav", c.bytes);
        t_PCM_WAV_HEADER header;
        FilterLoadStatus status = FilterLoadStatus::Ok;
        EXPECT_EQ(mLoader.LoadWavData(path.c_str(), &header, c.enciphered, false, &status).size(), c.taps);
        EXPECT_EQ(status, c.status);
        // status is reset before the second call, so a failure status cannot carry over from the
        // file load.
        status = FilterLoadStatus::Ok;
        EXPECT_EQ(mLoader.LoadWavData(c.enciphered, c.bytes.data(), c.bytes.size(), &header, &status).size(),
                  c.taps);
        EXPECT_EQ(status, c.status);
    }

    FilterLoadStatus status = FilterLoadStatus::Ok;
    t_PCM_WAV_HEADER header;
    EXPECT_TRUE(mLoader.LoadWavData(mDir.file("missing.fir").c_str(), &header, &status).empty());
    EXPECT_EQ(status, FilterLoadStatus::CannotOpen);
    // A null buffer of length zero is reported as NotWav, not as a crash or a read error.
    EXPECT_TRUE(mLoader.LoadWavData(true, nullptr, 0, &header, &status).empty());
    EXPECT_EQ(status, FilterLoadStatus::NotWav);
}

TEST_F(LoaderTest, KeyFromTheEnvironmentDecidesHowDataIsDeciphered) {
    const char* otherKey = "0F0E0D0C0B0A09080706050403020100";
    std::vector<uint8_t> image;
    {
        ScopedEnv key(FIR_KEY_VARIABLE, otherKey);
        // The image is built inside the scope, so it is enciphered under otherKey, not the
        // built-in key.
        image = EncipheredImage(kSamples);
    }
    const std::string path = Write("Other.fir", image);
    const std::vector<uint8_t> plain = SpecWav({}, Pack24(kSamples));
    const std::string plainPath = Write("Plain.wav", plain);
    t_PCM_WAV_HEADER header;
    {
        ScopedEnv key(FIR_KEY_VARIABLE, otherKey);
        EXPECT_EQ(mLoader.LoadWavData(path.c_str(), &header), FilterScale(kSamples));
    }
    // Outside the scope the built-in key applies again, so the same file no longer deciphers to
    // the samples.
    EXPECT_NE(mLoader.LoadWavData(path.c_str(), &header), FilterScale(kSamples)); // built-in key
    {
        ScopedEnv key(FIR_KEY_VARIABLE, "not a key");
        FilterLoadStatus status = FilterLoadStatus::Ok;
        EXPECT_TRUE(mLoader.LoadWavData(path.c_str(), &header, &status).empty());
        EXPECT_EQ(status, FilterLoadStatus::BadKey);
        // A key that cannot be parsed gives BadKey for enciphered data on both the path and the
        // buffer route.
        EXPECT_TRUE(mLoader.LoadWavData(true, image.data(), image.size(), &header, &status).empty());
        EXPECT_EQ(status, FilterLoadStatus::BadKey);
        // Plain files need no key.
        EXPECT_EQ(mLoader.LoadWavData(plainPath.c_str(), &header, &status), FilterScale(kSamples));
        EXPECT_EQ(status, FilterLoadStatus::Ok);
    }
}

// Only a lower-case ".fir" with something before it counts. ".fir" alone, other letter cases, a
// later extension, an empty path and nullptr are all false.
TEST(Loader, IsEncryptedWantsMoreThanTheLowerCaseExtension) {
    const struct {
        const char* path;
        bool encrypted;
    } cases[] = {{"a.fir", true},  {"/x/Left(2).fir", true}, {".fir", false}, {"a.FIR", false},
                 {"a.Fir", false}, {"a.fir.wav", false},     {"fir", false},  {"", false}};
    const CLoader loader;
    for (const auto& c : cases)
        EXPECT_EQ(loader.IsEncrypted(c.path), c.encrypted) << c.path;
    EXPECT_FALSE(loader.IsEncrypted(nullptr));
}

TEST(Loader, Int24ToFloatConvertsWholeSamplesOnly) {
    // Little-endian 24-bit samples: 00 00 40 is 0x400000, which gives 1.0; 00 00 C0 sign-extends
    // to -0x400000, giving -1.0; 00 00 80 gives -0x800000, which is -2.0. The last byte, 0xFF, is
    // not a whole sample and is skipped.
    const std::vector<uint8_t> bytes = {0x00, 0x00, 0x40, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x80, 0xFF};
    float out[4] = {9, 9, 9, 9};
    CLoader().Int24ToFloat(bytes.data(), out, bytes.size());
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], -1.0f);
    EXPECT_EQ(out[2], -2.0f);
    // The fourth slot keeps its 9, which shows that nothing was written for the partial sample.
    EXPECT_EQ(out[3], 9.0f);
}

// The first two characters are dropped and each '/' becomes '\'. So "C:/Filters/Left.fir" becomes
// "\Filters\Left.fir", and any input of two or fewer characters gives "". "%s" passes through as
// plain text.
TEST(Loader, ConvertToWinPathDropsTwoCharactersAndTurnsSlashes) {
    const struct {
        const char* source;
        const char* expected;
    } cases[] = {{"C:/Filters/Left.fir", "\\Filters\\Left.fir"},
                 {"./a/b", "a\\b"},
                 {"ab", ""},
                 {"a", ""},
                 {"", ""},
                 {"//x%s/", "x%s\\"}};
    for (const auto& c : cases)
        EXPECT_EQ(CLoader::ConvertToWinPath(c.source), c.expected) << c.source;
}

} // namespace
