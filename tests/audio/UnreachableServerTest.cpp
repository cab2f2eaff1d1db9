/*
 * Points the sound-server socket at a path that does not exist. It then checks that connecting,
 * device queries, the device handler and the recorder each fail at once, with a log line and
 * without a crash.
 */
#include "audio/MacDeviceHandler.h"
#include "audio/Recorder.h"
#include "audio/platform/pulse/PulseAudioSystem.h"
#include "tests/audio/AudioTestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using roomfit::test::EngineStandIn;
using roomfit::test::LogCapture;

// No server behind the socket: everything fails at once, logged, without a crash or a wait.
TEST(UnreachableServer, EveryOperationFailsCleanly) {
    // The overwrite flag replaces any PULSE_SERVER already in the environment. It must be set
    // before PulseAudioSystem is constructed.
    setenv("PULSE_SERVER", "unix:/nonexistent/roomfit/native", 1);
    LogCapture log;
    PulseAudioSystem system;
    EXPECT_FALSE(system.isConnected());
    EXPECT_FALSE(system.connectionError().empty());
    ASSERT_FALSE(log.lines().empty());
    // rfind at position 0 works as a prefix test: the first log line starts with this text,
    // followed by the server's error.
    EXPECT_EQ(log.lines()[0].rfind("PulseAudio - could not connect to the sound server: ", 0), 0u);
    EXPECT_EQ(system.devices(), std::nullopt);
    EXPECT_EQ(system.deviceInfo(1), std::nullopt);
    EXPECT_FALSE(system.setNominalSampleRate(1, 48000.0));

    EngineStandIn engine;
    MacDeviceHandler handler(&engine, system);
    handler.updateDevicesAfterStartUp();
    EXPECT_TRUE(handler.inputDevices().empty());
    EXPECT_TRUE(handler.outputDevices().empty());
    // A later update still reports both kinds of device as removed, input first.
    handler.updateDevices();
    EXPECT_EQ(engine.messages, (std::vector<std::string>{"inputDeviceRemoved", "outputDeviceRemoved"}));

    engine.clear();
    MacDevice device(system, 1, 1);
    Recorder recorder(&engine);
    recorder.setDevice(&device);
    // No stream can start, yet the testing run is still reported as started and ended.
    recorder.recordWithInputChannel(nullptr, nullptr, true);
    EXPECT_FALSE(recorder.isCapturing());
    recorder.stop();
    EXPECT_EQ(engine.messages, (std::vector<std::string>{"testingInputStarted", "testingInputEnded"}));
    EXPECT_TRUE(log.has("Recorder - couldn't start recording"));
}

} // namespace
