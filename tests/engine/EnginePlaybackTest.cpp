// Playback control: which filter each side of the user file gets, routing,
// volume and the position texts.
#include "audio/MacChannel.h"
#include "audio/MacDevice.h"
#include "audio/platform/virtual/VirtualAudioSystem.h"
#include "control/MacMeasurement.h"
#include "core/WavFileIo.h"
#include "engine/Engine.h"
#include "language/Languages.h"
#include "language/StringTable.h"
#include "measurement/RoomSimulator.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/FakePlayer.h"

#include <gtest/gtest.h>

namespace {

using roomfit::test::FakePlayer;

// Fixture for the user-file and sweep players: a virtual "Speakers" device with three outputs, an
// engine whose players are FakePlayer objects, and the flat 48 kHz filter that the tests compare
// against by address.
class EnginePlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        roomfit::test::EnsureQtApplication();
        VirtualDeviceSpec spec;
        spec.name = "Speakers";
        spec.outputChannelNames = {"Left", "Right", "Centre"};
        system.addDevice(spec);
        engine = std::make_unique<Engine>(&window, &texts, system);
        // setupAfterLaunch calls this factory once per player. The type decides whether the fake
        // is kept as userFile or as sweep. The engine owns the fakes, so these raw pointers are
        // only valid while engine lives.
        engine->setPlayerFactory([this](Engine&, int type) {
            auto player = std::make_unique<FakePlayer>();
            (type == EnginePlayer::kTypeUserFile ? userFile : sweep) = player.get();
            return player;
        });
        engine->setupAfterLaunch();
        // Fetched after setup so that it is the same pointer the engine hands to the players; the
        // tests compare pointers, not filter contents.
        flat = engine->filterManager()->get48FlatFilter();
    }

    roomfit::test::MainWindowStandIn window;
    const StringTable texts = StringTable::ForLanguage(kLanguageEnglish);
    VirtualAudioSystem system;
    std::unique_ptr<Engine> engine;
    FakePlayer* userFile = nullptr;
    FakePlayer* sweep = nullptr;
    const double* flat = nullptr;
};

TEST_F(EnginePlaybackTest, StartUpHandsFlatFiltersAndSetsThePlayers) {
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(userFile->type, EnginePlayer::kTypeUserFile);
    EXPECT_EQ(sweep->type, EnginePlayer::kTypeTestSignal);
    EXPECT_NE(sweep->path.find("ts.wav"), std::string::npos);
    // One entry per side of the user file (left, right). At start-up both sides get the flat
    // filter: 4096 taps at 48000 Hz.
    EXPECT_EQ(userFile->handedFilters, (std::vector<const double*>{flat, flat}));
    EXPECT_EQ(userFile->handedLengths, (std::vector<uint32_t>{4096, 4096}));
    EXPECT_EQ(userFile->handedRates, (std::vector<uint32_t>{48000, 48000}));
}

TEST_F(EnginePlaybackTest, UnmeasuredNegativeAndOutOfRangeRoutingGetTheFlatFilter) {
    struct Case {
        int32_t left, right;
    };
    // {0,1}: both channels exist but are unmeasured. {2,1}: the centre exists but is unmeasured.
    // {-1,3}: negative and one past the last of the three channels. {7,-2}: far out of range and
    // negative. Every case must still give the flat filter to both sides.
    for (const Case routing : {Case{0, 1}, Case{2, 1}, Case{-1, 3}, Case{7, -2}}) {
        const int32_t matrix[2] = {routing.left, routing.right};
        engine->setUserFilePlayerMatrix(matrix);
        // The routing reaches the player unchanged, even when the index is invalid.
        EXPECT_EQ(userFile->matrix[0], routing.left);
        EXPECT_EQ(userFile->handedFilters, (std::vector<const double*>{flat, flat}))
            << routing.left << "," << routing.right;
    }
    // Turning filtering off when nothing is measured must not change the flat pair.
    engine->filterPlayback(false);
    EXPECT_EQ(userFile->handedFilters, (std::vector<const double*>{flat, flat}));
}

TEST_F(EnginePlaybackTest, MeasuredChannelsGetTheirFilterOnlyWithFiltersOn) {
    MacChannel* centre = engine->currentOutputDevice()->channels()[2].get();
    ASSERT_NO_FATAL_FAILURE(roomfit::test::MeasureThroughPlainRoom(*centre));
    const double* measured = centre->currentMeasurement()->getMPF48();
    ASSERT_NE(measured, flat);

    // Left side plays through the centre channel (index 2, now measured); the right side goes to
    // the unmeasured right channel (index 1).
    const int32_t routing[2] = {2, 1};
    engine->setUserFilePlayerMatrix(routing);
    EXPECT_EQ(userFile->handedFilters, (std::vector<const double*>{measured, flat}));
    // The length comes from the measurement, not from the flat filter's 4096.
    EXPECT_EQ(userFile->handedLengths[0], centre->currentMeasurement()->getMPF48Length());
    // With filtering off, even the measured side falls back to flat. Turning it on again restores
    // the measured filter, so the routing is remembered across the toggle.
    engine->filterPlayback(false);
    EXPECT_EQ(userFile->handedFilters, (std::vector<const double*>{flat, flat}));
    engine->filterPlayback(true);
    EXPECT_EQ(userFile->handedFilters, (std::vector<const double*>{measured, flat}));
}

TEST_F(EnginePlaybackTest, VolumeReachesBothPlayers) {
    EXPECT_EQ(engine->outputVolume(), 1.0f);
    engine->setOutputVolume(0.5f);
    EXPECT_EQ(engine->outputVolume(), 0.5f);
    EXPECT_EQ(userFile->volume, 0.5f);
    EXPECT_EQ(sweep->volume, 0.5f);
}

// The first path starts playback at once. A second path while playing stops the player and only
// restarts it when its end is reported. Across these steps the window receives just one
// notification, PlayingStopped.
TEST_F(EnginePlaybackTest, ChoosingAFileStartsItOrRestartsAfterTheEnd) {
    engine->setUserFilePath("/music/a.flac");
    EXPECT_TRUE(userFile->playing);
    EXPECT_TRUE(engine->isUserFilePathSet());

    engine->setUserFilePath("/music/b.flac");
    EXPECT_FALSE(userFile->playing); // stopped, restarts when its end is reported
    engine->playingUserFileEnded();
    EXPECT_TRUE(userFile->playing);
    EXPECT_EQ(engine->userFilePath(), "/music/b.flac");
    EXPECT_EQ(window.messages, (std::vector<std::string>{"PlayingStopped"}));
    engine->playingUserFileEnded();
    EXPECT_TRUE(userFile->playing); // no second restart pending: nothing changes
}

TEST_F(EnginePlaybackTest, PositionTexts) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Seconds are truncated, not rounded: 9.99 gives "0:09" and 125.7 gives "2:05". Minutes are
    // not folded into hours: 3725 s gives "62:05". Negative input clamps to "0:00".
    for (const Case c : {Case{0.0, "0:00"}, Case{9.99, "0:09"}, Case{65.5, "1:05"}, Case{600.0, "10:00"},
                         Case{3725.0, "62:05"}, Case{125.7, "2:05"}, Case{-3.0, "0:00"}})
        EXPECT_EQ(Engine::humanReadableStringForTimeInSeconds(c.seconds), c.text) << c.seconds;

    // Before anything plays, both the text and the relative position are at the start.
    EXPECT_EQ(engine->currentUserFilePositionTimeAsString(), "0:00");
    EXPECT_EQ(engine->relativeUserSoundPosition(), 0.0);
    userFile->playing = true;
    // 125.7 s at 48000 packets per second is 6033600 packets.
    userFile->packet = uint64_t(125.7 * 48000.0);
    // A file whose length is unknown shows the start, not a division by zero.
    EXPECT_EQ(engine->currentUserFilePositionTimeAsString(), "0:00");
    EXPECT_EQ(engine->relativeUserSoundPosition(), 0.0);
    // 6033600 / 48000 = 125.7 s gives "2:05". 125.7 / 251.4 = 0.5 is the relative position.
    userFile->info.mPacketsPerSecond = 48000.0;
    userFile->info.mOverallDurationInSeconds = 251.4;
    EXPECT_EQ(engine->currentUserFilePositionTimeAsString(), "2:05");
    EXPECT_NEAR(engine->relativeUserSoundPosition(), 0.5, 1e-6);
}

} // namespace
