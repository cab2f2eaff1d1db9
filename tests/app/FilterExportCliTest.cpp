// roomfit-cli analyze --out and --plain, and pipewire-config, run as built:
// the folder tree and files they write, and their refusals.
#include "core/WavFileIo.h"
#include "filters/CLoader.h"
#include "tests/app/CliRunner.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <numbers>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace roomfit::test;
namespace fs = std::filesystem;

// The four rates used for the pack's rate folders and for the plain files, in the order the tests
// index them: index 0 is 44100 and index 1 is 48000.
const std::vector<std::string> kRates = {"44100", "48000", "88200", "96000"};

// Collects the path of every regular file under root, relative to root, so a whole tree can be
// compared as one set; folders are not listed, so an empty folder leaves no trace in the set.
std::set<std::string> FilesBelow(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.insert(fs::relative(entry.path(), root).string());
    return files;
}

// Reads all of channel 0 of a WAV file (SIZE_MAX as the length); a failed read is recorded as a
// test failure with its message, and whatever wav then holds is still returned.
WavChannel ReadWav(const std::string& path) {
    WavChannel wav;
    std::string error;
    EXPECT_TRUE(ReadWavChannel(path, 0, SIZE_MAX, wav, error)) << error;
    return wav;
}

// |H(f)| of taps at sampleRate, evaluated directly.
double GainAt(const std::vector<float>& taps, double sampleRate, double hz) {
    // Sums taps[t]·e^(-iwt), where w is the angle per sample, and returns the magnitude as a
    // linear gain; for example 1 kHz at 48 kHz gives w ≈ 0.1309 rad, and a single unit tap gives
    // 1.0.
    std::complex<double> sum = 0.0;
    const double w = 2.0 * std::numbers::pi * hz / sampleRate;
    for (size_t t = 0; t < taps.size(); ++t)
        sum += double(taps[t]) * std::polar(1.0, -w * double(t));
    return std::abs(sum);
}

class FilterExportCli : public testing::Test {
protected:
    void SetUp() override {
        // Every test starts from its own simulated recording in a fresh folder; the fixed seed
        // makes that recording the same each time.
        const CliRun simulate = RunCli(mDir, "simulate --seed 3 -o " + Quoted(mRecording));
        ASSERT_EQ(simulate.status, 0) << simulate.err;
    }

    // Analyses the recording as the measurement named Left, so its filter files are Left.fir or
    // Left_<rate>.wav.
    CliRun Analyze(const std::string& options, const std::string& environment = "") {
        return RunCli(mDir, "analyze " + Quoted(mRecording) + " --name Left " + options, environment);
    }

    TempDir mDir;
    std::string mRecording = mDir.file("rec.wav");
};

TEST_F(FilterExportCli, OutWritesThePackIntoANewFolderWithProgress) {
    const std::string pack = mDir.file("filters/pack");
    // The --fir48 file is written in the same run, so the exported 48 kHz filter can be checked
    // against it.
    const CliRun run = Analyze("--out " + Quoted(pack) + " --fir48 " + Quoted(mDir.file("f48.wav")));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("writing filters: 100%"), std::string::npos) << run.err;

    // The pack holds NOLD/Left.fir plus one folder per rate for each of the two families: nine
    // files in all.
    std::set<std::string> expected = {"NOLD/Left.fir"};
    for (const char* family : {"ORVAN Lumo", "ORVAN Vexa"})
        for (const std::string& rate : kRates)
            expected.insert(std::string(family) + "/" + rate + "/Left.fir");
    EXPECT_EQ(FilesBelow(pack), expected);

    const CLoader loader;
    for (const std::string& file : expected) {
        SCOPED_TRACE(file);
        t_PCM_WAV_HEADER header;
        const std::vector<float> taps = loader.LoadWavData((pack + "/" + file).c_str(), &header);
        const bool lumo = file.rfind("ORVAN Lumo", 0) == 0;
        // Lumo filters have 1024 taps; NOLD and Vexa filters have 4096.
        EXPECT_EQ(taps.size(), lumo ? 1024u : 4096u);
        // Both family names are ten characters long, so after "ORVAN Lumo/" the next five
        // characters are the rate; for example "ORVAN Vexa/88200/Left.fir" gives "88200". NOLD
        // files are expected at 48000.
        const std::string rate = file.rfind("NOLD", 0) == 0 ? "48000" : file.substr(11, 5);
        EXPECT_EQ(std::to_string(+header.sampleRate), rate);
    }
    // The NOLD file must be byte for byte the 48 kHz Vexa file.
    EXPECT_EQ(ReadFileBytes(pack + "/NOLD/Left.fir"), ReadFileBytes(pack + "/ORVAN Vexa/48000/Left.fir"));

    // The 48 kHz file holds the in-memory 48 kHz filter but for quantisation.
    t_PCM_WAV_HEADER header;
    const std::vector<float> fir = loader.LoadWavData((pack + "/ORVAN Vexa/48000/Left.fir").c_str(), &header);
    const WavChannel inMemory = ReadWav(mDir.file("f48.wav"));
    ASSERT_EQ(inMemory.samples.size(), fir.size());
    for (size_t t = 0; t < fir.size(); ++t)
        ASSERT_NEAR(fir[t], inMemory.samples[t], 8.0 / 4194304) << t;
}

// The pack's files of one measurement name.
std::set<std::string> PackFiles(const std::string& name) {
    // Uses the same layout as the first test's expected set: one NOLD file and eight family/rate
    // files for the given name.
    std::set<std::string> files = {"NOLD/" + name + ".fir"};
    for (const char* family : {"ORVAN Lumo", "ORVAN Vexa"})
        for (const std::string& rate : kRates)
            files.insert(std::string(family) + "/" + rate + "/" + name + ".fir");
    return files;
}

TEST_F(FilterExportCli, OutAddsToAnEarlierPackAndReplaceEmptiesItFirst) {
    const std::string pack = Quoted(mDir.file("pack"));
    ASSERT_EQ(Analyze("--out " + pack).status, 0);
    const auto leftBefore = ReadFileBytes(mDir.file("pack/NOLD/Left.fir"));
    // A second run under the name Right adds its nine files and leaves Left's alone; Left's NOLD
    // file must keep its exact bytes.
    ASSERT_EQ(RunCli(mDir, "analyze " + Quoted(mRecording) + " --name Right --out " + pack).status, 0);
    std::set<std::string> both = PackFiles("Left");
    both.merge(PackFiles("Right"));
    EXPECT_EQ(FilesBelow(mDir.file("pack")), both);
    EXPECT_EQ(ReadFileBytes(mDir.file("pack/NOLD/Left.fir")), leftBefore) << "the other channel stays";
    // Measured again, Left is replaced and Right stays.
    ASSERT_EQ(Analyze("--out " + pack).status, 0);
    // After Left is measured again the set of files is unchanged: its files are written in the
    // same places, and Right's remain.
    EXPECT_EQ(FilesBelow(mDir.file("pack")), both);

    // --replace empties the pack before writing, so only Left's nine files are left.
    ASSERT_EQ(Analyze("--replace --out " + pack).status, 0);
    EXPECT_EQ(FilesBelow(mDir.file("pack")), PackFiles("Left"));
    // Any entry in the test folder whose name starts with '.' counts as a leftover temporary.
    for (const auto& entry : fs::directory_iterator(mDir.path()))
        EXPECT_NE(entry.path().filename().string().front(), '.') << "a temporary left: " << entry.path();
}

// A failing output or a kill at any moment leaves nothing new, and an earlier
// pack as it was.
TEST_F(FilterExportCli, FailingOrKilledAnalysisLeavesNothingBehind) {
    // --fir44 points into /proc, where the file cannot be created, while --fir48 and --response
    // name writable paths; the whole run must fail with status 2 and name the failing option.
    const CliRun failing =
        Analyze("--fir48 " + Quoted(mDir.file("ok48.wav")) + " --fir44 /proc/x.wav --response " +
                Quoted(mDir.file("ok.csv")) + " --out " + Quoted(mDir.file("pack")));
    EXPECT_EQ(failing.status, 2);
    EXPECT_NE(failing.err.find("--fir44: cannot write /proc/x.wav: "), std::string::npos) << failing.err;

    // An earlier pack under the name Right is written first, and the folder as it stands after
    // that run is the state each killed run is compared with.
    ASSERT_EQ(
        RunCli(mDir, "analyze " + Quoted(mRecording) + " --name Right --out " + Quoted(mDir.file("pack")))
            .status,
        0);
    const std::set<std::string> before = FilesBelow(mDir.path());
    // timeout sends SIGTERM after each delay, which stops the analysis at different stages;
    // timeout exits 124 when it had to kill the command, and passes on 0 when the analysis
    // finished first.
    for (const char* delay : {"0.05", "0.2", "0.35", "0.5"}) {
        SCOPED_TRACE(delay);
        const CliRun killed =
            Analyze("--out " + Quoted(mDir.file("pack")) + " --plain " + Quoted(mDir.file("plain")),
                    std::string("timeout -s TERM ") + delay);
        EXPECT_TRUE(killed.status == 0 || killed.status == 124) << killed.status << killed.err;
        // Either nothing new, or every result whole (the signal came after the last rename).
        std::set<std::string> whole = before;
        // The finished result is Left's nine pack files plus its four plain files.
        for (const std::string& file : PackFiles("Left"))
            whole.insert("pack/" + file);
        for (const std::string& rate : kRates)
            whole.insert("plain/Left_" + rate + ".wav");
        const std::set<std::string> after = FilesBelow(mDir.path());
        EXPECT_TRUE(after == before || after == whole) << killed.err;
        // Removing Left's results brings the tree back to the before state, so the next delay
        // starts from the same tree.
        fs::remove_all(mDir.file("plain"));
        for (const std::string& file : PackFiles("Left"))
            fs::remove(mDir.file("pack/" + file));
        for (const auto& entry : fs::directory_iterator(mDir.path()))
            EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
}

// Each case must fail with status 2 and one line on stderr, with nothing on stdout, which shows
// the refusal came before any analysis output.
TEST_F(FilterExportCli, OutRefusesAFolderInUseAndABadKeyBeforeAnalysing) {
    fs::create_directory(mDir.file("used"));
    WriteFileBytes(mDir.file("used/old.txt"), {'x'});
    WriteFileBytes(mDir.file("file"), {'x'});
    // The key case gives only eight hexadecimal digits, while the error asks for 32.
    const struct {
        std::string options;
        std::string environment;
        const char* reason;
    } cases[] = {
        {"--out " + Quoted(mDir.file("used")), "", "holds files other than an earlier export"},
        {"--out " + Quoted(mDir.file("file")), "", "is not a folder"},
        {"--out " + Quoted(mDir.file("new")), "ROOMFIT_FIR_KEY=00112233",
         "ROOMFIT_FIR_KEY must be 32 hexadecimal"},
        {"--plain " + Quoted(mDir.file("file")), "", "is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const CliRun run = Analyze(c.options, c.environment);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "") << "refused before the analysis";
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }
    // The refused folder keeps its one file, and the folder named new is never created.
    EXPECT_EQ(FilesBelow(mDir.file("used")), std::set<std::string>{"old.txt"});
    EXPECT_FALSE(fs::exists(mDir.file("new")));
}

TEST_F(FilterExportCli, PlainWritesFourFloatFiltersDesignedAtEachRate) {
    const std::string plain = mDir.file("plain");
    // Both in-memory filters are written, so the plain 44.1 and 48 kHz files can each be compared
    // with their own in-memory filter.
    const CliRun run = Analyze("--plain " + Quoted(plain) + " --fir48 " + Quoted(mDir.file("f48.wav")) +
                               " --fir44 " + Quoted(mDir.file("f44.wav")));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(FilesBelow(plain), (std::set<std::string>{"Left_44100.wav", "Left_48000.wav", "Left_88200.wav",
                                                        "Left_96000.wav"}));

    std::vector<WavChannel> filters;
    for (const std::string& rate : kRates) {
        SCOPED_TRACE(rate);
        filters.push_back(ReadWav(plain + "/Left_" + rate + ".wav"));
        const WavChannel& wav = filters.back();
        // Each plain file must be mono 32-bit float at its own rate, with 4096 taps.
        EXPECT_EQ(std::to_string(wav.sampleRate), rate);
        EXPECT_EQ(wav.channels, 1);
        EXPECT_TRUE(wav.isFloat);
        EXPECT_EQ(wav.bitsPerSample, 32);
        EXPECT_EQ(wav.samples.size(), 4096u);
    }

    // At 48 and 44.1 kHz the design is that of the in-memory filters (unity
    // 1.0) apart from the quantised smoothing of the spectrum.
    for (const auto& [index, file] : {std::pair{1, "f48.wav"}, std::pair{0, "f44.wav"}}) {
        const WavChannel inMemory = ReadWav(mDir.file(file));
        ASSERT_EQ(inMemory.samples.size(), 4096u);
        for (size_t t = 0; t < 4096; ++t)
            ASSERT_NEAR(filters[size_t(index)].samples[t], inMemory.samples[t], 8.0 / 4194304)
                << file << " " << t;
    }
    // Every rate corrects the same response: the gains agree across the band
    // (in the bass the 88.2 and 96 kHz filters, half as long, resolve less).
    for (const double hz : {300.0, 1000.0, 3000.0, 10000.0, 15000.0}) {
        // The 48 kHz filter is the reference; the 44.1, 88.2 and 96 kHz filters are each evaluated
        // at their own rate and must agree with it within 0.5 dB at every listed frequency.
        const double reference = 20 * std::log10(GainAt(filters[1].samples, 48000, hz));
        for (size_t i : {0, 2, 3})
            EXPECT_NEAR(20 * std::log10(GainAt(filters[i].samples, filters[i].sampleRate, hz)), reference,
                        0.5)
                << kRates[i] << " at " << hz << " Hz";
    }
}

TEST_F(FilterExportCli, PipeWireConfigNamesEveryFilterByAbsolutePathWithHeadroom) {
    const std::string plain = mDir.file("plain");
    const CliRun analysis = Analyze("--plain " + Quoted(plain));
    ASSERT_EQ(analysis.status, 0);
    // analyze tells the figure pipewire-config applies.
    std::smatch told;
    // The dB figure that analyze prints is captured here and later matched against both
    // pipewire-config's message and the gain it writes.
    ASSERT_TRUE(std::regex_search(analysis.out, told, std::regex(R"(lowers the level by ([0-9.]+) dB)")))
        << analysis.out;
    // Copies under a name with a space and double quotes check that the config quotes each path
    // and escapes the inner quotes with backslashes.
    for (const std::string& rate : kRates)
        fs::copy_file(plain + "/Left_" + rate + ".wav", plain + "/Right \"R\"_" + rate + ".wav");

    // Relative prefixes, run from the test's folder.
    const CliRun run = RunCli(mDir, "pipewire-config --left plain/Left --right 'plain/Right \"R\"'",
                              "cd " + Quoted(mDir.path().string()) + " &&");
    ASSERT_EQ(run.status, 0) << run.err;
    for (const std::string& rate : kRates) {
        EXPECT_NE(run.out.find("\"" + plain + "/Left_" + rate + ".wav\""), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("\"" + plain + "/Right \\\"R\\\"_" + rate + ".wav\""), std::string::npos);
    }
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '['), 8)
        << "modules, two filename lists, ports, positions";
    EXPECT_NE(run.out.find("label  = convolver"), std::string::npos);
    EXPECT_NE(run.out.find("media.class    = Audio/Sink"), std::string::npos);
    EXPECT_NE(run.out.find("audio.position = [ FL FR ]"), std::string::npos);

    // The gain keeps the largest boost at full scale or below.
    std::smatch gain;
    // The value on the gain line is a linear factor, not dB.
    ASSERT_TRUE(std::regex_search(run.out, gain, std::regex(R"(gain     = ([0-9.]+)\n)")));
    const double scale = std::stod(gain[1]);
    const WavChannel filter = ReadWav(plain + "/Left_48000.wav");
    double peak = 0.0;
    // Steps of 1 % from 10 Hz up to just below 24 kHz, the Nyquist frequency at 48 kHz, find the
    // largest linear gain of the 48 kHz filter.
    for (double hz = 10.0; hz < 24000.0; hz *= 1.01)
        peak = std::max(peak, GainAt(filter.samples, 48000, hz));
    EXPECT_GT(peak, 1.0) << "the demo room needs a boost somewhere";
    // The scaled peak must land in (0.9, 1 + 1e-4]: no boost goes beyond full scale, and no more
    // than about 0.9 dB of level is given away.
    EXPECT_LE(scale * peak, 1.0 + 1e-4);
    EXPECT_GT(scale * peak, 0.9);
    EXPECT_NE(run.err.find("the level is lowered by " + told[1].str() + " dB"), std::string::npos) << run.err;
    // The figure in dB is -20·log10(scale); a scale of 0.5, for example, would be reported as 6.02
    // dB.
    EXPECT_NEAR(-20.0 * std::log10(scale), std::stod(told[1]), 0.005);

    const std::string conf = mDir.file("conf/pipewire.conf.d/roomfit.conf");
    const CliRun toFile = RunCli(mDir, "pipewire-config --left " + Quoted(plain + "/Left") + " --right " +
                                           Quoted(plain + "/Left") + " --out " + Quoted(conf));
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    // With --out the config goes to the file and nothing is printed to stdout.
    EXPECT_EQ(toFile.out, "");
    EXPECT_NE(SlurpText(conf).find("libpipewire-module-filter-chain"), std::string::npos);

    // A prefix with no files fails with status 2 and names the first file it looks for, the 44.1
    // kHz one.
    const CliRun missing = RunCli(mDir, "pipewire-config --left " + Quoted(plain + "/Left") + " --right " +
                                            Quoted(plain + "/None"));
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find(plain + "/None_44100.wav"), std::string::npos) << missing.err;

    for (const std::string& rate : kRates)
        fs::copy_file(plain + "/Left_" + rate + ".wav", plain + "/Int_" + rate + ".wav");
    // sox rewrites only the 88.2 kHz copy as 24-bit signed integer, so three of Int's rates are
    // float and one is not.
    ASSERT_EQ(std::system(("sox " + Quoted(plain + "/Left_88200.wav") + " -b 24 -e signed-integer " +
                           Quoted(plain + "/Int_88200.wav") + " 2>/dev/null")
                              .c_str()),
              0);
    const CliRun integer = RunCli(mDir, "pipewire-config --left " + Quoted(plain + "/Left") + " --right " +
                                            Quoted(plain + "/Int") + " --out " + Quoted(conf + ".new"));
    // The integer file is refused by name, and the requested output file is not created.
    EXPECT_EQ(integer.status, 2);
    EXPECT_NE(integer.err.find("Int_88200.wav holds 24-bit integer samples"), std::string::npos)
        << integer.err;
    EXPECT_FALSE(fs::exists(conf + ".new"));
}

} // namespace
