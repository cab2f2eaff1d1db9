// roomfit-cli simulate and analyze, run as built: the recording they make and
// read, the outputs of the analysis, and one clear error for every bad input.
#include "tests/app/CliJson.h"
#include "tests/app/CliRunner.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace roomfit::test;

// Samples of a mono WAV file as written by the commands: 24-bit integer
// (scaled to full scale 1.0) or 32-bit float; format and rate checked.
std::vector<double> MonoSamples(const std::string& path, uint16_t formatTag, uint16_t bits, uint32_t rate) {
    // Reads the fmt chunk's little-endian fields: format tag at bytes 0-1, channel count (must be
    // 1) at 2-3, rate at 4-7 and bits per sample at 14-15. A fmt body under 16 bytes fails the
    // test and yields no samples.
    const WavBytes file = ReadFileBytes(path);
    const WavBytes format = ChunkBody(file, "fmt ");
    const WavBytes data = ChunkBody(file, "data");
    EXPECT_GE(format.size(), 16u);
    if (format.size() < 16)
        return {};
    EXPECT_EQ(format[0] | format[1] << 8, formatTag);
    EXPECT_EQ(format[2] | format[3] << 8, 1);
    EXPECT_EQ(uint32_t(format[4] | format[5] << 8 | format[6] << 16 | format[7] << 24), rate);
    EXPECT_EQ(format[14] | format[15] << 8, bits);
    std::vector<double> samples;
    const size_t width = bits / 8;
    // Walks the data chunk one whole sample at a time; trailing bytes shorter than a sample are
    // ignored.
    for (size_t i = 0; i + width <= data.size(); i += width) {
        if (bits == 24) {
            // The three bytes go into the top of a 32-bit word, and the shift right by 8 carries
            // the sign down; for example, bytes 00 00 80 give -8388608, which divides by 8388608
            // to -1.0.
            const int32_t v =
                int32_t(uint32_t(data[i]) << 8 | uint32_t(data[i + 1]) << 16 | uint32_t(data[i + 2]) << 24);
            samples.push_back(double(v >> 8) / 8388608.0);
        } else {
            // Any width other than 24 is read as a little-endian 32-bit float; memcpy reinterprets
            // the assembled bits.
            const uint32_t word =
                uint32_t(data[i] | data[i + 1] << 8 | data[i + 2] << 16) | uint32_t(data[i + 3]) << 24;
            float value;
            std::memcpy(&value, &word, sizeof value);
            samples.push_back(value);
        }
    }
    return samples;
}

// Builds a canonical mono 24-bit WAV from integer samples; the tests use it for room files and for
// valid but silent recordings.
WavBytes Mono24(uint32_t rate, const std::vector<int32_t>& samples) {
    return CanonicalWav(1, rate, 24, Pack24(samples));
}

class MeasurementCli : public testing::Test {
protected:
    TempDir mDir;
};

TEST_F(MeasurementCli, SimulatedDemoRoomAnalysesIntoFiltersResponseAndJson) {
    const std::string recording = mDir.file("rec.wav");
    const CliRun simulate = RunCli(mDir, "simulate -o " + Quoted(recording) + " --seed 3");
    ASSERT_EQ(simulate.status, 0) << simulate.err;
    // The simulated recording is mono 24-bit at 48 kHz and 1440000 samples long, which is 30 s.
    const std::vector<double> samples = MonoSamples(recording, 1, 24, 48000);
    ASSERT_EQ(samples.size(), 1440000u);
    double peak = 0.0;
    for (double s : samples)
        peak = std::max(peak, std::abs(s));
    // The recording's peak must sit near -6 dBFS, within 0.5 dB.
    EXPECT_NEAR(20 * std::log10(peak), -6.0, 0.5);

    const CliRun analyze = RunCli(
        mDir, "analyze " + Quoted(recording) + " --json --fir48 " + Quoted(mDir.file("f48.wav")) +
                  " --fir44 " + Quoted(mDir.file("f44.wav")) + " --response " + Quoted(mDir.file("r.csv")));
    ASSERT_EQ(analyze.status, 0) << analyze.err;
    EXPECT_EQ(analyze.err, "");
    // With --json every result goes on one line of stdout, and stderr stays empty.
    EXPECT_EQ(std::count(analyze.out.begin(), analyze.out.end(), '\n'), 1) << "one line";
    const QJsonObject json = JsonLine(analyze.out);
    EXPECT_EQ(json["status"], "ok") << analyze.out;
    EXPECT_EQ(json["errorCode"], 0);
    EXPECT_FALSE(json.contains("error"));
    EXPECT_EQ(json["noisy"], false);
    EXPECT_EQ(json["clipped"], false);
    const int startBin = json["intervalStartBin"].toInt(), endBin = json["intervalEndBin"].toInt();
    // Bins convert to Hz as bin · 48000 / 16384; bin 16, for example, is 46.875 Hz.
    EXPECT_DOUBLE_EQ(json["intervalStartHz"].toDouble(), startBin * 48000.0 / 16384);
    EXPECT_DOUBLE_EQ(json["intervalEndHz"].toDouble(), endBin * 48000.0 / 16384);
    // The demo loudspeaker reaches from its 45 Hz roll-off to the top of the sweep.
    EXPECT_LT(json["intervalStartHz"].toDouble(), 60.0);
    EXPECT_GT(json["intervalEndHz"].toDouble(), 16000.0);
    // The boost a player must take back is the largest of the filters' boosts.
    const double boost48 = json["largestBoost48Db"].toDouble(), boost44 = json["largestBoost44Db"].toDouble();
    EXPECT_GT(boost48, 0.0);
    // levelReductionDb must cover the larger of the 48 and 44.1 kHz boosts.
    EXPECT_GE(json["levelReductionDb"].toDouble(), std::max(boost48, boost44));

    for (const auto& [file, rate] : {std::pair{"f48.wav", 48000u}, std::pair{"f44.wav", 44100u}}) {
        SCOPED_TRACE(file);
        const std::vector<double> taps = MonoSamples(mDir.file(file), 3, 32, rate);
        // Each filter is a 32-bit float file of 4096 taps at its own rate.
        ASSERT_EQ(taps.size(), 4096u);
        double largest = 0.0;
        for (double t : taps)
            largest = std::max(largest, std::abs(t));
        EXPECT_GT(largest, 0.2); // a correction around unity gain,
        EXPECT_LE(largest, 2.0); // never beyond 24-bit full scale in the filter scale
    }

    const std::string csv = SlurpText(mDir.file("r.csv"));
    EXPECT_EQ(csv.rfind("frequency_hz,power,power_db\n0,", 0), 0u);
    // The header plus 16385 rows gives 16386 newlines.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 16386);
    // Bin 3 lies at 3 · 48000 / 16384 = 8.7890625 Hz. Skipping 11 characters (the newline, the
    // number and the comma) leaves power and power_db, which must agree as 10·log10.
    const size_t row3 = csv.find("\n8.7890625,");
    ASSERT_NE(row3, std::string::npos);
    double power = 0.0, powerDb = 0.0;
    ASSERT_EQ(std::sscanf(csv.c_str() + row3 + 11, "%lf,%lf", &power, &powerDb), 2);
    EXPECT_DOUBLE_EQ(powerDb, 10 * std::log10(power));

    const CliRun summary = RunCli(mDir, "analyze " + Quoted(recording) + " --name 'Left: front'");
    ASSERT_EQ(summary.status, 0) << summary.err;
    // The colon in the name comes out as an underscore in the printed name.
    EXPECT_NE(summary.out.find("Measurement \"Left_ front\": filters calculated"), std::string::npos)
        << summary.out;
    EXPECT_NE(summary.out.find("analysis interval: "), std::string::npos);
    EXPECT_NE(summary.out.find("noisy: no"), std::string::npos);
    EXPECT_NE(summary.out.find("largest boost of the filters: 48 kHz "), std::string::npos);
    EXPECT_EQ(summary.out.find("bins"), std::string::npos) << "Hz, not bins";
}

// Rows of a CSV file of numbers, the header skipped.
std::vector<std::vector<double>> CsvRows(const std::string& path) {
    // Parses every cell as a double, one row per line after the header, so each row starts with
    // frequency_hz and is followed by the other columns.
    std::vector<std::vector<double>> rows;
    std::stringstream text(SlurpText(path));
    std::string line;
    std::getline(text, line);
    while (std::getline(text, line)) {
        std::vector<double> row;
        std::stringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');)
            row.push_back(std::stod(cell));
        rows.push_back(row);
    }
    return rows;
}

// The smoothed response against its definition, worked out from the
// unsmoothed one: the mean power of the bins within the width around each
// log-spaced point, in dB over the mean power from 200 Hz to 5 kHz.
TEST_F(MeasurementCli, SmoothedResponseIsTheMeanOverFractionalOctavesOnLogPoints) {
    const std::string recording = Quoted(mDir.file("rec.wav"));
    ASSERT_EQ(RunCli(mDir, "simulate --seed 2 -o " + recording).status, 0);
    const CliRun run = RunCli(mDir, "analyze " + recording + " --response " + Quoted(mDir.file("r.csv")) +
                                        " --response-smoothed " + Quoted(mDir.file("s.csv")) +
                                        " --points-per-octave 3 --smoothing 1/3");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(SlurpText(mDir.file("s.csv")).rfind("frequency_hz,power_db\n", 0), 0u);
    const auto bins = CsvRows(mDir.file("r.csv"));
    const auto points = CsvRows(mDir.file("s.csv"));
    // Takes the arithmetic mean of the linear power column over the bins whose frequency lies in
    // [low, high]; a count of zero would divide by zero, so the callers keep the span at least two
    // bins wide.
    const auto meanPower = [&](double low, double high) {
        double sum = 0.0;
        int count = 0;
        for (const auto& bin : bins) {
            if (bin[0] >= low && bin[0] <= high) {
                sum += bin[1];
                ++count;
            }
        }
        return sum / count;
    };
    const double reference = meanPower(200.0, 5000.0);
    ASSERT_GT(points.size(), 30u);
    // The log-spaced points must run from 10 Hz to 24000 Hz.
    EXPECT_DOUBLE_EQ(points.front()[0], 10.0);
    EXPECT_DOUBLE_EQ(points.back()[0], 24000.0);
    for (size_t i = 0; i < points.size(); ++i) {
        const double hz = points[i][0];
        if (i > 0 && i + 1 < points.size()) {
            // Three points per octave makes each step a ratio of the cube root of 2; the last
            // point, at 24000 Hz, is left out of this check.
            EXPECT_NEAR(hz / points[i - 1][0], std::cbrt(2.0), 1e-12);
        }
        // A 1/3-octave smoothing spans a factor of 2^(1/6) on either side of the point; at 1000 Hz
        // that is about 891 to 1122 Hz.
        const double width = std::pow(2.0, 1.0 / 6.0);
        const double low = hz / width, high = hz * width;
        // Points whose span is under two bins (5.859 Hz) are skipped. The span is about 0.2316 ·
        // hz, so 20 Hz (4.63 Hz wide) is skipped and 40 Hz (9.26 Hz wide) is checked.
        if (high - low < 2 * 48000.0 / 16384)
            continue; // narrower than a bin below 40 Hz: the nearest bin, not a mean
        EXPECT_NEAR(points[i][1], 10.0 * std::log10(meanPower(low, high) / reference), 1e-9) << hz << " Hz";
    }
}

TEST_F(MeasurementCli, ClippedRecordingSwampedByNoiseIsNoMeasurement) {
    const std::string recording = mDir.file("clipped.wav");
    // Noise at -3 dBFS both drowns the sweep and clips the recording.
    ASSERT_EQ(RunCli(mDir, "simulate --noise-dbfs -3 --seed 1 -o " + Quoted(recording)).status, 0);
    const CliRun json =
        RunCli(mDir, "analyze --json " + Quoted(recording) + " --fir48 " + Quoted(mDir.file("f.wav")));
    // Status 3 marks a failed measurement, unlike the status 2 for bad input, and in that case no
    // filter file is written.
    EXPECT_EQ(json.status, 3);
    EXPECT_EQ(JsonLine(json.out)["errorCode"], 4005) << json.out;
    EXPECT_EQ(JsonLine(json.out)["clipped"], true) << json.out;
    EXPECT_FALSE(std::filesystem::exists(mDir.file("f.wav")));
    const CliRun text = RunCli(mDir, "analyze " + Quoted(recording));
    EXPECT_NE(text.out.find("lower the output volume or the input gain"), std::string::npos) << text.out;
}

TEST_F(MeasurementCli, SimulatePlaysTheTestSignalThroughARoomFileAtItsOwnGain) {
    // A room that halves the sound and delays it by 2 samples.
    WriteFileBytes(mDir.file("room.wav"), Mono24(48000, {0, 0, 4194304}));
    const std::string args = "simulate --room " + Quoted(mDir.file("room.wav")) +
                             " --seconds 0.5 --offset 1000 --seed 9 --noise-dbfs -200 -o ";
    ASSERT_EQ(RunCli(mDir, args + Quoted(mDir.file("a.wav"))).status, 0);
    ASSERT_EQ(RunCli(mDir, args + Quoted(mDir.file("b.wav"))).status, 0);
    EXPECT_EQ(ReadFileBytes(mDir.file("a.wav")), ReadFileBytes(mDir.file("b.wav")))
        << "the same seed, the same file";

    const std::vector<double> played = MonoSamples(ROOMFIT_SOURCE_DIR "/resources/ts.wav", 1, 24, 48000);
    const std::vector<double> recorded = MonoSamples(mDir.file("a.wav"), 1, 24, 48000);
    // 0.5 s at 48 kHz gives 24000 samples.
    ASSERT_EQ(recorded.size(), 24000u);
    for (size_t i = 0; i < recorded.size(); ++i)
        ASSERT_NEAR(recorded[i], 0.5 * played[(1000 + i - 2) % played.size()], 1.5 / 8388608) << i;
}

TEST_F(MeasurementCli, ShortRecordingIsPaddedAndSilenceIsAMeasurementError) {
    const std::string recording = mDir.file("short.wav");
    // A 12 s recording still analyses with status 0, but a warning about its length goes to
    // stderr.
    ASSERT_EQ(RunCli(mDir, "simulate --seconds 12 --seed 1 -o " + Quoted(recording)).status, 0);
    const CliRun padded = RunCli(mDir, "analyze --json " + Quoted(recording));
    EXPECT_EQ(padded.status, 0) << padded.err;
    EXPECT_NE(padded.err.find("warning: "), std::string::npos);
    EXPECT_NE(padded.err.find("lasts 12.00 s"), std::string::npos) << padded.err;

    // Silence in channel 2 of a stereo file, 30 s of 16-bit samples.
    WriteFileBytes(mDir.file("silent.wav"), CanonicalWav(2, 48000, 16, WavBytes(30 * 48000 * 4, 0)));
    // The all-zero channel gives status 3 and exactly this JSON: the interval is zeroed and both
    // flags are false.
    const CliRun json = RunCli(mDir, "analyze --channel 2 --json " + Quoted(mDir.file("silent.wav")));
    EXPECT_EQ(json.status, 3);
    EXPECT_EQ(JsonLine(json.out),
              (QJsonObject{{"status", "error"},
                           {"errorCode", 4004},
                           {"error", "no impulse response found in the recording (is the sweep audible?)"},
                           {"intervalStartBin", 0},
                           {"intervalEndBin", 0},
                           {"intervalStartHz", 0},
                           {"intervalEndHz", 0},
                           {"noisy", false},
                           {"clipped", false}}))
        << json.out;
    // In text mode the same failure prints the error code and message on stdout and writes no
    // filter.
    const CliRun text = RunCli(mDir, "analyze --channel 2 --fir48 " + Quoted(mDir.file("f.wav")) + " " +
                                         Quoted(mDir.file("silent.wav")));
    EXPECT_EQ(text.status, 3);
    EXPECT_NE(text.out.find("error 4004: no impulse response found"), std::string::npos) << text.out;
    EXPECT_FALSE(std::filesystem::exists(mDir.file("f.wav"))) << "no filter from a failed measurement";
}

TEST_F(MeasurementCli, EveryBadInputEndsWithOneErrorLineAndStatusTwo) {
    WriteFileBytes(mDir.file("text.wav"),
                   {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e', ' ', 'f', 'i', 'l', 'e'});
    // ok.wav holds 6 s of silence, long enough that only the option under test makes each case
    // fail; 5s.wav, one second shorter, must be rejected as too short.
    WriteFileBytes(mDir.file("44k.wav"), Mono24(44100, std::vector<int32_t>(44100 * 10, 0)));
    WriteFileBytes(mDir.file("5s.wav"), Mono24(48000, std::vector<int32_t>(48000 * 5, 0)));
    WriteFileBytes(mDir.file("ok.wav"), Mono24(48000, std::vector<int32_t>(48000 * 6, 0)));
    WriteFileBytes(mDir.file("stereo.wav"), CanonicalWav(2, 48000, 24, Pack24({1, 1})));
    WriteFileBytes(mDir.file("file"), {1});
    WriteFileBytes(mDir.file("notes.txt"), {'m', 'i', 'n', 'e'});
    const std::string missing = Quoted(mDir.file("missing.wav"));
    // This path lies below a regular file, so its parent is not a folder.
    const std::string notAFolder = Quoted(mDir.file("file") + "/out.wav");
    const std::string ok = Quoted(mDir.file("ok.wav"));
    const std::string notes = Quoted(mDir.file("notes.txt"));
    const struct {
        std::string args;
        std::string reason;
    } cases[] = {
        {"analyze --json " + missing,
         "cannot read " + mDir.file("missing.wav") + ": No such file or directory"},
        {"analyze --json " + Quoted(mDir.path().string()), "is a folder, not a recording"},
        {"analyze --json " + Quoted(mDir.file("text.wav")), "Invalid data found when processing input"},
        {"analyze --json " + Quoted(mDir.file("5s.wav")), "too short"},
        {"analyze --json --channel 2 " + ok, "no channel 2"},
        {"analyze --json --channel 0 " + ok, "--channel"},
        {"analyze --json --channel two " + ok, "not a whole number"},
        {"analyze --json --name '' " + ok, "--name: '' cannot name filter files"},
        {"analyze --json --name .hidden " + ok, "cannot name filter files"},
        {"analyze --json --fir48 " + notAFolder + " " + ok, "is not a folder"},
        {"analyze --json --fir48 " + Quoted(mDir.file("nodir/f.wav")) + " " + ok, "nodir does not exist"},
        {"analyze --json --fir48 " + notes + " " + ok,
         "notes.txt exists and is not a WAV file; it is left alone"},
        {"analyze --json --response " + ok + " " + ok, "is not a response CSV file"},
        {"analyze --json --response " + Quoted(mDir.path().string()) + " " + ok, "it is a folder"},
        {"analyze --json --out " + Quoted(mDir.path().string()) + " " + ok,
         "holds files other than an earlier export"},
        {"analyze --json --replace " + ok, "--replace goes with --out"},
        {"analyze --json --smoothing 1/0 " + ok, "--smoothing"},
        {"analyze --json --points-per-octave 0 " + ok, "--points-per-octave"},
        {"analyze --json --responses x.csv " + ok, "--responses is now --response"},
        {"analyze --json", "expects one recording"},
        {"analyze --json --bogus " + ok, "unknown option --bogus"},
        {"fir-info --plain " + ok, "--plain: unnecessary"},
        {"pipewire-config --left a --right b --out " + ok, "is not a text file; it is left alone"},
        {"simulate", "needs -o"},
        {"simulate -o " + notAFolder, "is not a folder"},
        {"simulate -o " + notes, "is not a WAV file"},
        {"simulate --room " + missing + " -o " + Quoted(mDir.file("r.wav")), "cannot open"},
        {"simulate --room " + Quoted(mDir.file("stereo.wav")) + " -o " + Quoted(mDir.file("r.wav")), "mono"},
        {"simulate --room " + Quoted(mDir.file("44k.wav")) + " -o " + Quoted(mDir.file("r.wav")), "48000 Hz"},
        {"simulate --seconds 0 -o " + Quoted(mDir.file("r.wav")), "--seconds"},
        {"simulate --seconds soon -o " + Quoted(mDir.file("r.wav")), "not a number"},
        {"simulate --offset -5 -o " + Quoted(mDir.file("r.wav")), "--offset"},
        {"simulate --seed -1 -o " + Quoted(mDir.file("r.wav")), "--seed"},
    };
    // Each case must fail with status 2, print nothing on stdout and exactly one line on stderr
    // that contains the reason.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const CliRun run = RunCli(mDir, c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "") << "bad input prints no JSON";
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }
    // No failing simulate writes r.wav, and the existing notes.txt keeps its content.
    EXPECT_FALSE(std::filesystem::exists(mDir.file("r.wav")));
    EXPECT_EQ(SlurpText(mDir.file("notes.txt")), "mine");
}

// |H(f)| in dB of a 32-bit float filter file, by direct evaluation of its transfer function.
double FilterGainDb(const std::vector<double>& taps, double hz, double rate) {
    // Sums taps·cos and -taps·sin over the taps; 10·log10 of the squared magnitude equals
    // 20·log10|H|.
    double re = 0.0, im = 0.0;
    for (size_t n = 0; n < taps.size(); ++n) {
        re += taps[n] * std::cos(2.0 * M_PI * hz * double(n) / rate);
        im -= taps[n] * std::sin(2.0 * M_PI * hz * double(n) / rate);
    }
    return 10.0 * std::log10(re * re + im * im);
}

// One recording in other forms: FLAC (lossless: the same analysis), a WAV at
// 44.1 kHz (resampled back to 48 kHz: nearly the same), and WAV streams on
// stdin, whole or with the unknown size of a stream.
TEST_F(MeasurementCli, AnyFormatFfmpegReadsAndStdinGiveTheSameAnalysis) {
    const std::string recording = Quoted(mDir.file("rec.wav"));
    ASSERT_EQ(RunCli(mDir, "simulate --seed 7 -o " + recording).status, 0);
    // ffmpeg converts the recording to FLAC, and sox resamples it to 44.1 kHz with the very high
    // quality setting of its rate effect.
    const std::string ffmpeg = "ffmpeg -loglevel error -y -i " + recording;
    ASSERT_EQ(std::system((ffmpeg + " -c:a flac " + Quoted(mDir.file("rec.flac"))).c_str()), 0);
    // A recorder's own converter keeps the band up to 20 kHz, where the sweep still plays.
    ASSERT_EQ(std::system(
                  ("sox " + recording + " -r 44100 " + Quoted(mDir.file("rec44.wav")) + " rate -v").c_str()),
              0);
    // Every analysis writes its 48 kHz filter to the same f.wav, so the filter is read back before
    // the next run overwrites it.
    const auto analyze = [&](const std::string& input, const std::string& pipe = "") {
        const CliRun run =
            RunCli(mDir, "analyze --json --fir48 " + Quoted(mDir.file("f.wav")) + " " + input, pipe);
        EXPECT_EQ(run.status, 0) << input << ": " << run.err;
        return std::pair{JsonLine(run.out), MonoSamples(mDir.file("f.wav"), 3, 32, 48000)};
    };
    // The result from the WAV file is the reference for every case.
    const auto [reference, referenceFilter] = analyze(recording);
    const struct {
        std::string input;
        std::string pipe;
        int binTolerance;
        double dbTolerance; // of the filter, 50 Hz to 16 kHz
    } cases[] = {
        {Quoted(mDir.file("rec.flac")), "", 0, 1e-6},
        {"- < " + recording, "", 0, 1e-6},
        {"-", ffmpeg + " -c:a pcm_s24le -f wav - |", 0, 1e-6}, // RIFF and data sizes 0xFFFFFFFF
        {"-", ROOMFIT_BINARY_DIR "/bin/roomfit-cli simulate --seed 7 -o - 2>/dev/null |", 0, 1e-6},
        {Quoted(mDir.file("rec44.wav")), "", 1, 0.2}, // resampling keeps the band within 0.2 dB
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pipe + c.input);
        const auto [json, filter] = analyze(c.input, c.pipe);
        EXPECT_EQ(json["status"], "ok");
        EXPECT_NEAR(json["intervalStartBin"].toInt(), reference["intervalStartBin"].toInt(), c.binTolerance);
        EXPECT_NEAR(json["intervalEndBin"].toInt(), reference["intervalEndBin"].toInt(), c.binTolerance);
        ASSERT_EQ(filter.size(), referenceFilter.size());
        double worst = 0.0;
        // Semitone steps from 50 Hz to 16 kHz, about 100 points, find the largest dB difference
        // between the two filters.
        for (double hz = 50.0; hz <= 16000.0; hz *= std::pow(2.0, 1.0 / 12.0))
            worst = std::max(
                worst, std::abs(FilterGainDb(filter, hz, 48000) - FilterGainDb(referenceFilter, hz, 48000)));
        EXPECT_LE(worst, c.dbTolerance);
    }
}

TEST_F(MeasurementCli, MissingReferenceSignalsAreAFailureOfTheSetUp) {
    std::filesystem::create_directory(mDir.file("empty"));
    WriteFileBytes(mDir.file("ok.wav"), Mono24(48000, std::vector<int32_t>(48000 * 6, 0)));
    // ROOMFIT_RESOURCES points both commands at an empty folder.
    const std::string environment = "ROOMFIT_RESOURCES=" + Quoted(mDir.file("empty"));
    const CliRun analyze = RunCli(mDir, "analyze --json " + Quoted(mDir.file("ok.wav")), environment);
    // A missing reference signal ends with status 1, kept apart from status 2 for bad input and
    // status 3 for a failed measurement.
    EXPECT_EQ(analyze.status, 1);
    EXPECT_NE(analyze.err.find("cannot load the reference signal \"tsi48.wav\""), std::string::npos)
        << analyze.err;
    const CliRun simulate = RunCli(mDir, "simulate -o " + Quoted(mDir.file("r.wav")), environment);
    EXPECT_EQ(simulate.status, 1);
    EXPECT_NE(simulate.err.find("cannot load the test signal"), std::string::npos) << simulate.err;
}

TEST_F(MeasurementCli, EachCommandExplainsItself) {
    for (const char* command : {"simulate", "analyze"}) {
        // --help must exit with status 0, and stdout must begin with the usage line that names the
        // command.
        const CliRun help = RunCli(mDir, std::string(command) + " --help");
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind(std::string("Usage: roomfit-cli ") + command, 0), 0u) << help.out;
    }
}

} // namespace
