// Saving filters: the folder rule and the messages for the export's results.
#include "audio/MacChannel.h"
#include "audio/MacDevice.h"
#include "audio/platform/virtual/VirtualAudioSystem.h"
#include "control/MacMeasurement.h"
#include "core/WavFileIo.h"
#include "engine/Engine.h"
#include "engine/ExportFolder.h"
#include "language/Languages.h"
#include "language/StringTable.h"
#include "measurement/RoomSimulator.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Creates the parent folders and writes a one-byte file, overwriting any existing one.
void Touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

// Lays out a folder the way an export writes it: family/rate/name.fir for each family, and
// NOLD/name.fir.
void MakeEarlierExport(const fs::path& folder) {
    Touch(folder / "ORVAN Lumo" / "44100" / "Left.fir");
    Touch(folder / "ORVAN Vexa" / "96000" / "Left.fir");
    Touch(folder / "NOLD" / "Left.fir");
}

// Fixture with a two-output device and the filter-pack exporter replaced by a lambda. The lambda
// records the base path and the number of records, reports one progress value, writes one file and
// returns exportResult. This lets each test choose the export's outcome.
class EngineSavingTest : public ::testing::Test {
protected:
    void SetUp() override {
        roomfit::test::EnsureQtApplication();
        VirtualDeviceSpec spec;
        spec.name = "Speakers";
        spec.outputChannelNames = {"Left", "Right"};
        system.addDevice(spec);
        engine = std::make_unique<Engine>(&window, &texts, system);
        engine->setFilterPackExporter([this](const std::string& base,
                                             std::vector<FilterExportRecord>& records,
                                             const std::function<void(float)>& progress) {
            exportedBase = base;
            exportedCount = int(records.size());
            progress(0.5f);
            // The base ends in "/" (see EarlierExportIsReplaced), so this file lands inside the
            // chosen folder.
            std::ofstream(base + "written.fir") << "x";
            return exportResult;
        });
        engine->setupAfterLaunch();
    }

    // Saving runs off the main thread; this spins the event loop until the engine reports it has
    // finished. The ASSERT only ends this helper, not the calling test.
    void save(const fs::path& folder) {
        engine->saveFiltersAtPath(folder.string());
        ASSERT_TRUE(roomfit::test::RunEventsUntil([&] { return !engine->isSavingFilters(); }));
    }

    roomfit::test::MainWindowStandIn window;
    const StringTable texts = StringTable::ForLanguage(kLanguageEnglish);
    VirtualAudioSystem system;
    std::unique_ptr<Engine> engine;
    roomfit::test::TempDir temp;
    // Value the fake exporter returns; 0 is the result that shows no message.
    int exportResult = 0;
    std::string exportedBase;
    // -1 means the exporter was never called; a run with nothing measured sets it to 0.
    int exportedCount = -1;
};

// A folder that holds only an earlier export is cleared before the new one is written. The stale
// NOLD folder is gone, and only the exporter's file remains.
TEST_F(EngineSavingTest, EarlierExportIsReplaced) {
    const fs::path folder = fs::path(temp.path()) / "Filters";
    MakeEarlierExport(folder);
    save(folder);
    EXPECT_EQ(window.messages, (std::vector<std::string>{"SavingStarted", "SavingEnded"}));
    EXPECT_EQ(window.progressValues, std::vector<float>{0.5f});
    EXPECT_EQ(exportedBase, folder.string() + "/");
    EXPECT_EQ(exportedCount, 0); // nothing measured
    EXPECT_FALSE(fs::exists(folder / "NOLD"));
    EXPECT_TRUE(fs::exists(folder / "written.fir"));
}

// A single unknown file (notes.txt) makes the folder not replaceable. The save still reports
// started and ended, then the error. Nothing is deleted and the exporter is never run.
TEST_F(EngineSavingTest, FolderWithTheUsersFilesIsLeftUntouchedAndReported) {
    const fs::path folder = fs::path(temp.path()) / "Documents";
    MakeEarlierExport(folder);
    Touch(folder / "NOLD" / "notes.txt");
    save(folder);
    EXPECT_EQ(window.messages, (std::vector<std::string>{"SavingStarted", "SavingEnded", "Error"}));
    EXPECT_EQ(window.errors,
              std::vector<std::string>{texts.getStringForKey("MEASUREMENT_ERROR_FILTER_FILES_NOT_CREATED")});
    EXPECT_EQ(exportedCount, -1); // the export never ran
    EXPECT_TRUE(fs::exists(folder / "NOLD" / "notes.txt"));
    EXPECT_TRUE(fs::exists(folder / "ORVAN Lumo" / "44100" / "Left.fir"));
}

TEST_F(EngineSavingTest, ExportResultsMapToMessages) {
    struct Case {
        int result;
        const char* key; // nullptr: no message
    };
    // Each result value is paired with the message key it must produce: 0 shows nothing, -1, 4008
    // and 4009 show "files not created", and 4001 shows the general error.
    for (const Case c :
         {Case{0, nullptr}, Case{-1, "MEASUREMENT_ERROR_FILTER_FILES_NOT_CREATED"},
          Case{4008, "MEASUREMENT_ERROR_FILTER_FILES_NOT_CREATED"},
          Case{4009, "MEASUREMENT_ERROR_FILTER_FILES_NOT_CREATED"}, Case{4001, "GENERAL_ERROR"}}) {
        // Cleared per case, so errors and the last message belong to this result only.
        window.clear();
        exportResult = c.result;
        // A fresh folder per result, so no case saves into a folder left by an earlier one.
        save(fs::path(temp.path()) / ("Out" + std::to_string(c.result)));
        const std::vector<std::string> expected =
            c.key ? std::vector<std::string>{texts.getStringForKey(c.key)} : std::vector<std::string>{};
        EXPECT_EQ(window.errors, expected) << c.result;
        // With an error, the error sheet comes after SavingEnded. Without one, SavingEnded is the
        // last message.
        EXPECT_EQ(window.messages.back(), c.key ? "Error" : "SavingEnded") << c.result;
    }
}

// Replaceable means missing, empty, or holding only an export layout. "other" holds an unrelated
// file, "strayRate" a rate folder 12345 outside the layout, and "strayFile" a .wav inside NOLD;
// all three are refused. "aFile" is a plain file, not a folder, and is refused too.
TEST(ExportFolderTest, OnlyEmptyMissingOrEarlierExportFoldersAreReplaceable) {
    roomfit::test::TempDir temp;
    const fs::path base(temp.path());
    fs::create_directories(base / "empty");
    MakeEarlierExport(base / "export");
    Touch(base / "other" / "holiday.jpg");
    Touch(base / "strayRate" / "ORVAN Vexa" / "12345" / "Left.fir");
    Touch(base / "strayFile" / "NOLD" / "Left.wav");
    Touch(base / "aFile");
    EXPECT_TRUE(IsReplaceableExportFolder((base / "missing").string()));
    EXPECT_TRUE(IsReplaceableExportFolder((base / "empty").string()));
    EXPECT_TRUE(IsReplaceableExportFolder((base / "export").string()));
    for (const char* name : {"other", "strayRate", "strayFile", "aFile"})
        EXPECT_FALSE(IsReplaceableExportFolder((base / name).string())) << name;
    // Preparing over a plain file fails and leaves the file in place. A missing nested path is
    // created as an empty folder.
    EXPECT_FALSE(PrepareExportFolder((base / "aFile").string()));
    EXPECT_TRUE(fs::is_regular_file(base / "aFile"));
    EXPECT_TRUE(PrepareExportFolder((base / "missing" / "deeper").string()));
    EXPECT_TRUE(fs::is_empty(base / "missing" / "deeper"));
}

} // namespace

namespace {

// Two complete measurements on a three-channel device, saved through the real export.
TEST(EngineSavingExportTest, TwoMeasurementsGoOutInChannelOrderWithTheirProgress) {
    roomfit::test::EnsureQtApplication();
    roomfit::test::MainWindowStandIn window;
    const StringTable texts = StringTable::ForLanguage(kLanguageEnglish);
    VirtualAudioSystem system;
    VirtualDeviceSpec spec;
    spec.name = "Speakers";
    spec.outputChannelNames = {"Left", "Centre", "Right"};
    system.addDevice(spec);
    Engine engine(&window, &texts, system);
    engine.setupAfterLaunch();

    const auto& channels = engine.currentOutputDevice()->channels();
    // Only channels 0 and 2 are calculated. The middle channel gets a measurement that is never
    // calculated, which must be skipped.
    for (size_t index : {size_t(0), size_t(2)})
        ASSERT_NO_FATAL_FAILURE(roomfit::test::MeasureThroughPlainRoom(*channels[index]));
    channels[1]->addMeasurement(); // never calculated

    roomfit::test::TempDir temp;
    engine.saveFiltersAtPath((temp.path() / "Pack").string());
    // The real export writes every filter, hence the 60 s limit.
    ASSERT_TRUE(roomfit::test::RunEventsUntil([&] { return !engine.isSavingFilters(); }, 60000));
    EXPECT_TRUE(window.errors.empty());
    // The expected progress has 18 values: 1/16 through 8/16, a repeated 0.5, 9/16 through 16/16,
    // and a repeated 1.0.
    std::vector<float> expected;
    for (int step = 1; step <= 8; ++step)
        expected.push_back(float(step) / 16.0f);
    expected.push_back(0.5f);
    for (int step = 9; step <= 16; ++step)
        expected.push_back(float(step) / 16.0f);
    expected.push_back(1.0f);
    ASSERT_EQ(window.progressValues.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(window.progressValues[i], expected[i], 1e-6) << i;
    EXPECT_TRUE(fs::exists(temp.path() / "Pack" / "NOLD" / "Left.fir"));
    EXPECT_TRUE(fs::exists(temp.path() / "Pack" / "NOLD" / "Right.fir"));
    // The uncalculated centre measurement writes no file.
    EXPECT_FALSE(fs::exists(temp.path() / "Pack" / "NOLD" / "Centre.fir"));

    // A duplicate name is exported with a suffix, which the measurement keeps.
    CMeasurement* right = channels[2]->currentMeasurement()->cMeasurement();
    // Renaming the right channel's measurement to "Left" makes two records share one name.
    right->SetMsrName("Left");
    engine.saveFiltersAtPath((temp.path() / "Again").string());
    ASSERT_TRUE(roomfit::test::RunEventsUntil([&] { return !engine.isSavingFilters(); }, 60000));
    EXPECT_TRUE(fs::exists(temp.path() / "Again" / "NOLD" / "Left(2).fir"));
    // The suffix is written back into the measurement's own name, while the first "Left" keeps its
    // name.
    EXPECT_STREQ(right->mName, "Left(2)");
    EXPECT_STREQ(channels[0]->currentMeasurement()->cMeasurement()->mName, "Left");
}

} // namespace

namespace {

// The measured device is unplugged while the export of its two measurements
// runs: the main thread destroys the device's channels and measurements
// while the saving thread writes their filters. The export works on what it
// was given when the save began and finishes whole, every file in place.
TEST(EngineSavingExportTest, UnpluggingTheMeasuredDeviceDuringTheSaveLosesNothing) {
    roomfit::test::EnsureQtApplication();
    roomfit::test::MainWindowStandIn window;
    const StringTable texts = StringTable::ForLanguage(kLanguageEnglish);
    VirtualAudioSystem system;
    VirtualDeviceSpec spec;
    spec.name = "USB Speakers";
    spec.outputChannelNames = {"Left", "Right"};
    const AudioDeviceID speakers = system.addDevice(spec);
    spec.name = "Built-in Speakers";
    system.addDevice(spec);
    Engine engine(&window, &texts, system);
    engine.setupAfterLaunch();
    ASSERT_EQ(engine.currentOutputDevice()->deviceID(), speakers);
    for (const auto& channel : engine.currentOutputDevice()->channels())
        ASSERT_NO_FATAL_FAILURE(roomfit::test::MeasureThroughPlainRoom(*channel));

    // Unplugged once the saving thread has collected what it saves, and fully
    // handled (channels and measurements gone) before the export goes on.
    bool unplugged = false;
    // Runs inside the SavingStarted notification, while the saving thread is running. It removes
    // the current device and spins events until the engine has handled the removal. By then the
    // channels and measurements being saved are destroyed mid-export.
    window.onNote = [&](const std::string& message) {
        if (message != "SavingStarted")
            return;
        ASSERT_TRUE(system.removeDevice(speakers));
        // Stays false unless the removal notice arrived within the wait.
        unplugged = roomfit::test::RunEventsUntil([&] { return window.has("CurrentOutputDeviceRemoved"); });
    };
    roomfit::test::TempDir temp;
    const fs::path pack = temp.path() / "Pack";
    engine.saveFiltersAtPath(pack.string());
    ASSERT_TRUE(roomfit::test::RunEventsUntil([&] { return !engine.isSavingFilters(); }, 60000));
    ASSERT_TRUE(unplugged);
    // The engine has moved to the built-in device.
    EXPECT_NE(engine.currentOutputDevice()->deviceID(), speakers);
    EXPECT_TRUE(window.errors.empty());
    EXPECT_EQ(window.messages.back(), "SavingEnded");
    for (const char* name : {"Left", "Right"}) {
        // Every file must be whole: 44 bytes plus 3072 for ORVAN Lumo and 44 plus 12288 for ORVAN
        // Vexa, at each of four rates, and 44 plus 12288 for NOLD. That is nine files per channel.
        for (const auto& [family, bytes] :
             {std::pair{"ORVAN Lumo", 44 + 3072}, std::pair{"ORVAN Vexa", 44 + 12288}})
            for (const char* rate : {"44100", "48000", "88200", "96000"})
                EXPECT_EQ(fs::file_size(pack / family / rate / (std::string(name) + ".fir")),
                          uintmax_t(bytes))
                    << family << " " << rate << " " << name;
        EXPECT_EQ(fs::file_size(pack / "NOLD" / (std::string(name) + ".fir")), uintmax_t(44 + 12288)) << name;
    }
}

} // namespace
