/*
 * Runs the built fir-info command on filter files the tests write themselves, and checks what it
 * reports and how it refuses. The same eight taps go into three files: a 24-bit integer WAV, an
 * enciphered .fir written with the built-in key, and a 32-bit float WAV scaled to unity 1.0. All
 * three must give the same rate, tap count, peak and 1 kHz gain, both as JSON and as text.
 * Unreadable input must end with status 2, nothing on stdout and exactly one line on stderr.
 */
#include "filters/FirFormat.h"
#include "tests/app/CliJson.h"
#include "tests/app/CliRunner.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <sstream>
#include <sys/wait.h>

namespace {

using roomfit::test::CliRun;
using roomfit::test::JsonLine;
using roomfit::test::Pack24;
using roomfit::test::Quoted;
using roomfit::test::RunCli;
using roomfit::test::ScopedEnv;
using roomfit::test::SpecWav;
using roomfit::test::TempDir;
using roomfit::test::WavBytes;
using roomfit::test::WriteFileBytes;

// Taps -0.25 at n = 0 and 0.5 at n = 3 (filter scale): |H|^2 = 0.3125 - 0.25 cos(3w).
const std::vector<int32_t> kSamples = {-1048576, 0, 0, 2097152, 0, 0, 0, 0};

// Returns the 1 kHz gain in dB from the taps' formula; at 44100 Hz, w ≈ 0.1425 and cos(3w) ≈
// 0.9100, so |H|^2 ≈ 0.0850 and the result is about -10.71 dB.
double ExpectedGainDb(double rate) {
    const double w = 2.0 * std::numbers::pi * 1000.0 / rate;
    return 10.0 * std::log10(0.3125 - 0.25 * std::cos(3.0 * w));
}

// Reads the number that follows key (strtod skips the leading space); returns NaN when key is
// absent, which makes the EXPECT_NEAR that uses it fail.
double NumberAfter(const std::string& text, const std::string& key) {
    const size_t at = text.find(key);
    return at == std::string::npos ? NAN : std::strtod(text.c_str() + at + key.size(), nullptr);
}

class FirInfoCli : public ::testing::Test {
protected:
    // Holds FIR_KEY_VARIABLE at nullptr for each test, the same setting the failure cases use when
    // they want the built-in key.
    ScopedEnv mBuiltInKey{FIR_KEY_VARIABLE, nullptr};
    TempDir mDir;
};

TEST_F(FirInfoCli, DescribesEncipheredAndPlainFiltersAlike) {
    const std::string plain = mDir.file("filter.wav");
    WriteFileBytes(plain, SpecWav({.sampleRate = 44100}, Pack24(kSamples)));
    const std::string enciphered = mDir.file("filter.fir");
    const std::vector<double> taps(kSamples.begin(), kSamples.end());
    ASSERT_EQ(WriteFirFile(enciphered.c_str(), 44100, taps.data(), taps.size(), BuiltInFirKey()),
              FirWriteResult::Ok);

    // As analyze --plain writes them: 32-bit float, unity 1.0.
    const std::string floatPlain = mDir.file("filter_44100.wav");
    WavBytes floats;
    for (const int32_t sample : kSamples) {
        // Dividing by 4194304 maps the integers to unity 1.0: 2097152 becomes 0.5 and -1048576
        // becomes -0.25. The float's bits are then written as a little-endian 32-bit word.
        const float value = float(sample) / 4194304.0f;
        uint32_t word;
        std::memcpy(&word, &value, sizeof word);
        roomfit::test::AppendLe(floats, word, 4);
    }
    WriteFileBytes(floatPlain, SpecWav({.sampleRate = 44100, .bitsPerSample = 32, .formatTag = 3}, floats));

    for (const std::string& path : {plain, enciphered, floatPlain}) {
        SCOPED_TRACE(path);
        const CliRun json = RunCli(mDir, "fir-info --json " + Quoted(path));
        ASSERT_EQ(json.status, 0) << json.err;
        const QJsonObject facts = JsonLine(json.out);
        EXPECT_EQ(facts["sampleRate"], 44100) << json.out;
        EXPECT_EQ(facts["taps"], 8);
        // A peak of 0.5 for all three files means the integer forms are reported on the same unity
        // scale as the float one.
        EXPECT_EQ(facts["peak"], 0.5);
        EXPECT_EQ(facts["peakIndex"], 3);
        EXPECT_NEAR(facts["gainAt1kHzDb"].toDouble(), ExpectedGainDb(44100), 1e-6);

        const CliRun text = RunCli(mDir, "fir-info " + Quoted(path));
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_NE(text.out.find("44100 Hz"), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("0.500000 at index 3"), std::string::npos) << text.out;
        EXPECT_NEAR(NumberAfter(text.out, "gain at 1 kHz:"), ExpectedGainDb(44100), 0.005);
    }
}

TEST_F(FirInfoCli, UnreadableFilesEndWithStatusTwoAndOneLine) {
    const std::string sixteenBit = mDir.file("16bit.wav");
    WriteFileBytes(sixteenBit, SpecWav({.bitsPerSample = 16}, std::vector<uint8_t>(16, 0)));
    const std::string fir = mDir.file("x.fir");
    // Eight taps of 4194304 are written with the built-in key; the "0123" case then gives fir-info
    // a different key value, which must be refused with a message naming ROOMFIT_FIR_KEY.
    const std::vector<double> taps(8, 4194304.0);
    ASSERT_EQ(WriteFirFile(fir.c_str(), 48000, taps.data(), taps.size(), BuiltInFirKey()),
              FirWriteResult::Ok);

    const struct {
        std::string args;
        std::string keyValue; // empty: the built-in key
        std::string mentions;
    } cases[] = {
        {"fir-info " + Quoted(mDir.file("missing.fir")), "", "cannot open"},
        {"fir-info --json " + Quoted(sixteenBit), "", "24 bits"},
        {"fir-info " + Quoted(fir), "0123", "ROOMFIT_FIR_KEY"},
        {"fir-info", "", "one filter file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // An empty keyValue sets the variable to nullptr, as in the fixture; otherwise the case's
        // text is used.
        ScopedEnv key(FIR_KEY_VARIABLE, c.keyValue.empty() ? nullptr : c.keyValue.c_str());
        const CliRun run = RunCli(mDir, c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

} // namespace
