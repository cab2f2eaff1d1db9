/*
 * Checks that the audio-thread paths of Recorder and Player make no allocation that
 * RealTimeAllocations() counts. Each test brackets only the real-time calls with
 * SetRealTimeScope(true) and SetRealTimeScope(false) and expects the count to be zero at the end.
 * The recorder is fed blocks by direct calls. The player is driven by PullAudioSystem, which
 * renders on the test thread, so only the render calls fall inside the scope.
 */
#include "audio/MacDevice.h"
#include "audio/Player.h"
#include "audio/Recorder.h"
#include "audio/platform/virtual/VirtualAudioSystem.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/audio/PlayerTestSupport.h"
#include "tests/audio/PullAudioSystem.h"
#include "tests/support/RealTimeAllocations.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(RealTime, RecorderBlockHandlingDoesNotAllocate) {
    VirtualAudioSystem system;
    VirtualDeviceSpec spec;
    spec.name = "Mics";
    spec.inputChannelNames = {"A", "B"};
    MacDevice device(system, system.addDevice(spec), 1);
    roomfit::test::EngineStandIn engine;
    Recorder recorder(&engine);

    std::vector<float> left(512, 0.25f), right(512, -0.5f);
    const float* channels[] = {left.data(), right.data()};
    // Both modes are covered, testing first and then recording, with 200 blocks of 512 frames
    // each.
    for (bool testing : {true, false}) {
        recorder.recordWithInputChannel(device.channels()[1].get(), nullptr, testing);
        roomfit::test::SetRealTimeScope(true);
        for (int block = 0; block < 200; ++block)
            recorder.storeChunk(channels, 2, 512);
        roomfit::test::SetRealTimeScope(false);
        recorder.stop();
    }
    EXPECT_EQ(roomfit::test::RealTimeAllocations(), 0);
}

TEST(RealTime, PlayerOutputDoesNotAllocate) {
    // Through the converter (to 44100 Hz), the mixer, buffer switches with
    // refill requests, the end of the file and the stop it hands on.
    roomfit::test::TempDir dir;
    const std::string path = dir.file("tone.wav");
    roomfit::test::MakeToneFile(path, 48000, 2, 1.0);
    roomfit::test::PullAudioSystem system;
    const AudioDeviceID id = system.addOutputDevice("Out", 4, 44100.0, 512);
    MacDevice device(system, id, 0);
    roomfit::test::PlayerEngineStandIn engine;
    Player player(&engine, nullptr);
    player.setPlayerType(Player::kUserFilePlayer);
    player.setDevice(&device);
    player.setFilePath(path);
    const int32_t matrix[] = {2, 0};
    player.setMatrix(matrix);
    player.play();
    // Reserves room for the played frames before pulling, so that keeping them does not allocate
    // inside the scope.
    system.reservePlayed(id, 200000);
    while (system.isRunning(id)) {
        // Waits outside the scope until the player's pending refill has finished.
        while (player.isRefillPending())
            std::this_thread::yield();
        roomfit::test::SetRealTimeScope(true);
        // Asking for one frame renders exactly one 512-frame block.
        system.pull(id, 1);
        roomfit::test::SetRealTimeScope(false);
        // Delivers queued events, including the stop after the end of the file, so that isRunning
        // eventually turns false.
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(engine.ended());
    EXPECT_GT(system.played(id)[2].size(), 44100u);
    EXPECT_EQ(roomfit::test::RealTimeAllocations(), 0);
}

} // namespace
