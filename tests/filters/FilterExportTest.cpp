/*
 * Tests SaveFilterPack end to end through the FilterExport fixture. The fixture unsets the key
 * variable, gives each test a temporary base folder ending in a slash, and collects progress and
 * error reports. Demo-room measurements are exported, and the resulting tree is checked against
 * ExportedFiles. Header bytes are checked field by field, and stored taps are compared with a
 * fresh design, with what CLoader reads and with the in-memory filters. Further cases cover
 * renaming of duplicate names, progress steps, literal percent signs, long paths, failures partway
 * through and a malformed key.
 */
#include "filters/CLoader.h"
#include "filters/ExportFilterDesign.h"
#include "filters/FilterPackExport.h"
#include "filters/FirKey.h"
#include "filters/SaveFiltersContext.h"
#include "measurement/CMeasurement.h"
#include "measurement/FilterDesign.h"
#include "tests/filters/ExportFixtures.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

namespace {

namespace fs = std::filesystem;
using roomfit::test::DemoRoomMeasurement;
using roomfit::test::ExportedFiles;
using roomfit::test::FilesBelow;
using roomfit::test::kExportQuantisationUnits;
using roomfit::test::ReadFileBytes;
using roomfit::test::ScopedEnv;
using roomfit::test::Stored24BitValues;
using roomfit::test::TempDir;

// Reads width bytes at offset at as little-endian, building the value from the highest byte down;
// bytes 10 00 00 00 give 16.
uint32_t Le(const std::vector<unsigned char>& bytes, size_t at, int width) {
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | bytes[at + size_t(i)];
    return value;
}

// The four characters at offset at, used for chunk tags.
std::string Text(const std::vector<unsigned char>& bytes, size_t at) {
    return std::string(bytes.begin() + long(at), bytes.begin() + long(at) + 4);
}

// Records what an export reports.
struct Reports {
    std::vector<float> progress;
    std::vector<std::string> errors;
    // The callbacks capture this, so they fill this object's own vectors; a copy of Reports would
    // still report into the original.
    SaveFiltersContext context{[this](float f) { progress.push_back(f); },
                               [this](const std::string& m) { errors.push_back(m); }};
};

class FilterExport : public ::testing::Test {
protected:
    ScopedEnv mBuiltInKey{FIR_KEY_VARIABLE, nullptr};
    TempDir mDir;
    // Members are initialised in declaration order, so mDir must stay above mBase, which reads
    // mDir's path.
    std::string mBase = mDir.path().string() + "/";
    Reports mReports;

    int Export(const std::vector<CMeasurement*>& list) {
        return SaveFilterPack(mBase, list.data(), int(list.size()), &mReports.context);
    }
};

TEST_F(FilterExport, PackHoldsEveryFamilyAndRateAndLoadsBack) {
    // Three records with the same name force the export to rename them.
    auto left = DemoRoomMeasurement("Left");
    auto second = DemoRoomMeasurement("Left");
    auto third = DemoRoomMeasurement("Left");
    ASSERT_EQ(Export({left.get(), second.get(), third.get()}), 0) << mReports.errors.front();
    EXPECT_TRUE(mReports.errors.empty());

    // Repeated names are numbered and the records keep their new names.
    EXPECT_STREQ(left->mName, "Left");
    EXPECT_STREQ(second->mName, "Left(2)");
    EXPECT_STREQ(third->mName, "Left(3)");
    std::set<std::string> expected;
    // Three names times nine files each gives 27 expected files.
    for (const char* name : {"Left", "Left(2)", "Left(3)"})
        expected.merge(ExportedFiles(name));
    EXPECT_EQ(FilesBelow(mDir.path()), expected);

    const CLoader loader;
    // Lumo files hold 1024 taps and Vexa files hold 4096.
    for (const auto& [family, taps] : {std::pair{"ORVAN Lumo", 1024u}, {"ORVAN Vexa", 4096u}}) {
        for (const uint32_t rate : {44100u, 48000u, 88200u, 96000u}) {
            const std::string path = mBase + family + "/" + std::to_string(rate) + "/Left(2).fir";
            const std::vector<unsigned char> bytes = ReadFileBytes(path);
            // For 1024 taps the file is 44 + 3072 = 3116 bytes.
            ASSERT_EQ(bytes.size(), 44 + 3 * taps) << path;
            EXPECT_EQ(Text(bytes, 0), "RIFF");
            EXPECT_EQ(Le(bytes, 4, 4), 3 * taps + 44) << "RIFF size is data + 44";
            EXPECT_EQ(Text(bytes, 8), "WAVE");
            EXPECT_EQ(Text(bytes, 12), "fmt ");
            // fmt chunk size 16, then format 1 (PCM), then one channel.
            EXPECT_EQ(Le(bytes, 16, 4), 16u);
            EXPECT_EQ(Le(bytes, 20, 2), 1u);
            EXPECT_EQ(Le(bytes, 22, 2), 1u);
            EXPECT_EQ(Le(bytes, 24, 4), rate);
            // Byte rate is rate * 3 and block alignment is 3, for mono 3-byte samples; 48000 gives
            // 144000.
            EXPECT_EQ(Le(bytes, 28, 4), rate * 3);
            EXPECT_EQ(Le(bytes, 32, 2), 3u);
            EXPECT_EQ(Le(bytes, 34, 2), 24u);
            EXPECT_EQ(Text(bytes, 36), "data");
            EXPECT_EQ(Le(bytes, 40, 4), 3 * taps);

            // The loader gives the designed taps, truncated to 24 bits, times 2^-22.
            const std::vector<double> magnitudes = MakeLinearCorrectionMagnitude(
                second->mSmoothedLogResponse, taps, second->mLinearAxisLength, rate);
            // Rebuilds from this record the magnitudes the export designs from, for this tap count
            // and rate, then redesigns the taps.
            const std::vector<double> designed = DesignExportFilter(magnitudes.data(), taps);
            t_PCM_WAV_HEADER header;
            const std::vector<float> loaded = loader.LoadWavData(path.c_str(), &header);
            ASSERT_EQ(loaded.size(), taps);
            // The unary plus hands EXPECT_EQ, which takes its arguments by reference, a temporary
            // instead of the header's field.
            EXPECT_EQ(+header.sampleRate, rate);
            // A designed tap of 4194304.7 truncates to 4194304 and loads as exactly 1.0.
            for (size_t t = 0; t < taps; ++t)
                ASSERT_EQ(loaded[t], float(std::ldexp(std::trunc(designed[t]), -22))) << path << " tap " << t;
        }
    }
    // Each NOLD file is byte for byte the Vexa 48 kHz file.
    for (const char* name : {"Left", "Left(2)", "Left(3)"})
        EXPECT_EQ(ReadFileBytes(mBase + "NOLD/" + name + ".fir"),
                  ReadFileBytes(mBase + "ORVAN Vexa/48000/" + name + ".fir"))
            << name;
}

TEST_F(FilterExport, FourThousandTapFilesMatchTheInMemoryFilters) {
    // The 4096-tap family at 48 and 44.1 kHz is designed from the same
    // magnitudes as mMPF48 and mMPF44; only the file's quantised smoothing
    // and the truncation to 24 bits set them apart.
    auto measurement = DemoRoomMeasurement("Room");
    ASSERT_EQ(Export({measurement.get()}), 0);
    for (const auto& [rate, filter] :
         {std::pair{48000, &measurement->mMPF48}, {44100, &measurement->mMPF44}}) {
        const std::vector<int32_t> stored =
            Stored24BitValues(mBase + "ORVAN Vexa/" + std::to_string(rate) + "/Room.fir", true);
        ASSERT_EQ(stored.size(), filter->size());
        double worst = 0.0;
        // The difference covers both the file's quantised smoothing and the truncation to whole
        // units.
        for (size_t t = 0; t < stored.size(); ++t)
            worst = std::max(worst, std::fabs(stored[t] - (*filter)[t]));
        EXPECT_LE(worst, kExportQuantisationUnits) << rate;
        // Makes sure the comparison is not passed trivially by two near-impulses.
        EXPECT_GT(std::fabs((*filter)[1]), 1000.0) << "a filter that corrects something";
    }
}

TEST_F(FilterExport, ProgressRisesByEighthsAndRepeatsEachMeasurementsEnd) {
    auto first = DemoRoomMeasurement("A");
    auto second = DemoRoomMeasurement("B");
    ASSERT_EQ(Export({first.get(), second.get()}), 0);
    std::vector<float> expected;
    for (int j = 0; j < 2; ++j) {
        // Each measurement advances in eight steps of 1/16.
        for (int i = 1; i <= 8; ++i)
            expected.push_back(float(j * 8 + i) / 16.0f);
        // It then reports its end again, giving 1/16 ... 8/16, 8/16, 9/16 ... 16/16, 16/16.
        expected.push_back(float(j + 1) / 2.0f);
    }
    EXPECT_EQ(mReports.progress, expected);
}

TEST_F(FilterExport, EmptyListWritesNothing) {
    const std::string base = mBase + "never/";
    // A null list with count 0 returns 0 and does not even create the base folder.
    EXPECT_EQ(SaveFilterPack(base, nullptr, 0, &mReports.context), 0);
    EXPECT_FALSE(fs::exists(base));
    EXPECT_TRUE(mReports.progress.empty());
}

TEST_F(FilterExport, PercentSignsInBaseAndNameAreKeptLiterally) {
    // The percent signs in the base and in the name must reach the file names unchanged.
    const std::string base = mBase + "100%s %d%%/";
    fs::create_directory(base);
    auto measurement = DemoRoomMeasurement("Left %s%n%d");
    CMeasurement* list[] = {measurement.get()};
    // A null context is accepted here.
    ASSERT_EQ(SaveFilterPack(base, list, 1, nullptr), 0);
    EXPECT_EQ(FilesBelow(base), ExportedFiles("Left %s%n%d"));
}

TEST_F(FilterExport, LongPathsAreNeverCutShort) {
    // Deeper than the 1023 characters a fixed buffer would hold.
    std::string deep = mBase;
    // Each pass adds 201 characters, stopping once the path is 1500 or more.
    while (deep.size() < 1500)
        deep += std::string(200, 'd') + "/";
    fs::create_directories(deep);
    // A 127-character name, the length the duplicate test shows kept whole.
    auto measurement = DemoRoomMeasurement(std::string(127, 'n').c_str());
    CMeasurement* list[] = {measurement.get()};
    ASSERT_EQ(SaveFilterPack(deep, list, 1, nullptr), 0);
    EXPECT_EQ(FilesBelow(deep), ExportedFiles(std::string(127, 'n')));

    // A base the file system refuses is an error, not a shorter path.
    std::string tooLong = mBase;
    while (tooLong.size() < 5000)
        tooLong += std::string(200, 'x') + "/";
    // A base of over 5000 characters gives -1, with one error that mentions "too long".
    EXPECT_EQ(SaveFilterPack(tooLong, list, 1, &mReports.context), -1);
    ASSERT_EQ(mReports.errors.size(), 1u);
    EXPECT_NE(mReports.errors[0].find("too long"), std::string::npos) << mReports.errors[0];
    // Only the nine files of the deep export exist; the refused export wrote none.
    EXPECT_EQ(FilesBelow(mDir.path()).size(), 9u);
}

TEST_F(FilterExport, DuplicateNamesNeverShareFiles) {
    // A repeat takes the first free "(k)" suffix. In the third case the second Left takes Left(2),
    // so the user's own Left(2) collides in turn and becomes Left(2)(2). In the last case 124 + 3
    // = 127 characters.
    const struct {
        std::vector<std::string> names;
        std::vector<std::string> exported;
    } cases[] = {
        {{"Left", "Right", "Left"}, {"Left", "Right", "Left(2)"}},
        // The user's own "Left(2)" keeps its name; the repeat moves on.
        {{"Left", "Left(2)", "Left"}, {"Left", "Left(2)", "Left(3)"}},
        {{"Left", "Left", "Left(2)"}, {"Left", "Left(2)", "Left(2)(2)"}},
        // A name at full length is shortened to make room for the number.
        {{std::string(127, 'x'), std::string(127, 'x')},
         {std::string(127, 'x'), std::string(124, 'x') + "(2)"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::vector<std::unique_ptr<CMeasurement>> records;
        std::vector<CMeasurement*> list;
        std::set<std::string> expected;
        for (const std::string& name : c.names) {
            records.push_back(DemoRoomMeasurement(name.c_str()));
            list.push_back(records.back().get());
        }
        ASSERT_EQ(SaveFilterPack(dir.path().string() + "/", list.data(), int(list.size()), nullptr), 0);
        for (size_t i = 0; i < list.size(); ++i) {
            // Compares mName with the expected std::string.
            EXPECT_EQ(list[i]->mName, c.exported[i]);
            expected.merge(ExportedFiles(c.exported[i]));
        }
        EXPECT_EQ(FilesBelow(dir.path()), expected);
    }
}

TEST_F(FilterExport, FailuresStopTheExportAndKeepWhatWasWritten) {
    // Puts a small regular file at path, so no folder can be created there.
    auto makeFile = [](const std::string& path) { std::ofstream(path) << "in the way"; };
    const struct {
        const char* what;
        std::function<void(const std::string& base)> arrange;
        int result;
        std::set<std::string> leftBehind; // besides what arrange put there
    } cases[] = {
        {"a file where the family folder belongs",
         [&](const std::string& b) { makeFile(b + "ORVAN Lumo"); },
         -1,
         {"ORVAN Lumo"}},
        {"a file where a rate folder belongs",
         [&](const std::string& b) {
             // Lumo/44100/Left.fir is written before the Lumo/48000 clash, so it is left behind.
             fs::create_directory(b + "ORVAN Lumo");
             makeFile(b + "ORVAN Lumo/48000");
         },
         -1,
         {"ORVAN Lumo/48000", "ORVAN Lumo/44100/Left.fir"}},
        {"a file where the NOLD folder belongs",
         [&](const std::string& b) { makeFile(b + "NOLD"); },
         -1,
         {"NOLD"}},
        {"a folder where a filter file belongs",
         [&](const std::string& b) { fs::create_directories(b + "ORVAN Vexa/44100/Left.fir"); },
         4008,
         {}},
        {"an existing NOLD file",
         [&](const std::string& b) {
             // An existing NOLD file fails the export after all eight family files are written;
             // the existing file is still listed.
             fs::create_directory(b + "NOLD");
             makeFile(b + "NOLD/Left.fir");
         },
         -1,
         {"NOLD/Left.fir"}},
    };
    std::set<std::string> lumo, allFamilies;
    for (const std::string& file : ExportedFiles("Left"))
        if (file.rfind("NOLD", 0) != 0) {
            allFamilies.insert(file);
            if (file.rfind("ORVAN Lumo", 0) == 0)
                lumo.insert(file);
        }
    // Family files each case expects, by index. The NOLD cases come after all eight, the Vexa
    // 44100 clash comes after the four Lumo files, and clashes inside Lumo add nothing from this
    // list.
    const std::set<std::string> afterFamilies[] = {{}, {}, allFamilies, lumo, allFamilies};

    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        TempDir dir;
        const std::string base = dir.path().string() + "/";
        c.arrange(base);
        auto left = DemoRoomMeasurement("Left");
        auto right = DemoRoomMeasurement("Right");
        CMeasurement* list[] = {left.get(), right.get()};
        Reports reports;
        // Most failures give -1; a folder at a filter file's path gives 4008.
        EXPECT_EQ(SaveFilterPack(base, list, 2, &reports.context), c.result) << c.what;
        // Each failure reports exactly one error.
        ASSERT_EQ(reports.errors.size(), 1u) << c.what;

        std::set<std::string> expected = afterFamilies[i];
        expected.insert(c.leftBehind.begin(), c.leftBehind.end());
        std::set<std::string> files = FilesBelow(dir.path());
        EXPECT_EQ(files, expected) << c.what << ": " << reports.errors[0];
        // The second measurement is never reached.
        EXPECT_TRUE(std::none_of(files.begin(), files.end(),
                                 [](const std::string& f) { return f.find("Right") != std::string::npos; }));
    }
}

TEST_F(FilterExport, MeasurementWithoutResponseWritesNothing) {
    CMeasurement uncalculated;
    // Init only: without CalculateMPF the record has no response to design from.
    uncalculated.Init();
    uncalculated.SetMsrName("Left");
    CMeasurement* list[] = {&uncalculated};
    EXPECT_EQ(SaveFilterPack(mBase, list, 1, &mReports.context), -1);
    EXPECT_TRUE(FilesBelow(mDir.path()).empty());
    // is_empty also rules out empty folders, which FilesBelow would not show.
    EXPECT_TRUE(fs::is_empty(mDir.path()));
    ASSERT_EQ(mReports.errors.size(), 1u);
    // The error names the failing measurement.
    EXPECT_NE(mReports.errors[0].find("Left"), std::string::npos);
}

TEST_F(FilterExport, MalformedKeyFailsWithItsReasonAndWritesNothing) {
    ScopedEnv badKey(FIR_KEY_VARIABLE, "0123456789abcdef0123456789abcdeZ");
    auto measurement = DemoRoomMeasurement("Left");
    EXPECT_EQ(Export({measurement.get()}), 4001);
    ASSERT_EQ(mReports.errors.size(), 1u);
    // The reported error is the key's own reason text.
    EXPECT_EQ(mReports.errors[0], ActiveFirKey().error);
    EXPECT_TRUE(fs::is_empty(mDir.path()));

    const std::vector<double> flat(1025, 1.0);
    // The single-file starter refuses the same key with the same code and adds a second error.
    EXPECT_EQ(ExportFilterStarter(mBase + "a.fir", flat.data(), 1024, 48000, &mReports.context), 4001);
    EXPECT_EQ(mReports.errors.size(), 2u);
    EXPECT_TRUE(fs::is_empty(mDir.path()));
}

TEST_F(FilterExport, ShortWriteIs4009AndLeavesNoFile) {
    const std::string path = mBase + "full.fir";
    const std::vector<double> flat(4097, 1.0);
    // 4096 taps need 44 + 12288 bytes, far past the 1000-byte limit, so the write falls short and
    // the starter returns 4009.
    EXPECT_TRUE(roomfit::test::SucceedsUnderFileSizeLimit(
        1000, [&] { return ExportFilterStarter(path, flat.data(), 4096, 48000) == 4009; }));
    // The partial file is removed.
    EXPECT_FALSE(fs::exists(path));
}

} // namespace
