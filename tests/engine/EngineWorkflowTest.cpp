// The Engine's measurement workflow on virtual devices that run ten times faster
// than real time (slower under sanitizers); the recording timer runs for 30 s of device time.
#include "audio/FileInfoStruct.h"
#include "audio/MacChannel.h"
#include "audio/platform/virtual/VirtualAudioSystem.h"
#include "control/MacMeasurement.h"
#include "engine/Engine.h"
#include "language/Languages.h"
#include "language/StringTable.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <algorithm>

namespace {

using roomfit::test::MainWindowStandIn;
using roomfit::test::RunEventsFor;
using roomfit::test::RunEventsUntil;

// Speed at which the virtual devices run against the wall clock; it is lower under sanitizers.
constexpr double kSpeed = roomfit::test::kVirtualRoomSpeed;
// Wall-clock length of the recording timer. With 30 s of device time at speed 10 it is 3000 ms.
constexpr int kRecordingWallMs = int(Engine::kRecordingSeconds * 1000.0 / kSpeed);

class EngineWorkflowTest : public ::testing::Test {
protected:
    // Fixture: "Speakers" with two outputs and a one-input "Mic" joined by the demo room at 48
    // kHz, plus an engine on them. Every test starts with the left speaker holding a fresh
    // measurement and the microphone as input.
    void SetUp() override {
        roomfit::test::EnsureQtApplication();
        // Set before the devices are added, so they run at this speed from the start.
        system.setSpeed(kSpeed);
        VirtualDeviceSpec speakersSpec;
        speakersSpec.name = "Speakers";
        speakersSpec.outputChannelNames = {"Left", "Right"};
        VirtualDeviceSpec micSpec;
        micSpec.name = "Mic";
        micSpec.inputChannelNames = {"Microphone"};
        speakers = system.addDevice(speakersSpec);
        mic = system.addDevice(micSpec);
        ASSERT_TRUE(system.setRoom(VirtualRoom::Demo(speakers, mic, 48000.0)));

        engine = std::make_unique<Engine>(&window, &texts, system);
        // The engine's timer counts wall time, so 30 s of device time is divided by the speed.
        engine->setRecordingTimerSeconds(Engine::kRecordingSeconds / kSpeed);
        engine->setupAfterLaunch();
        // Read inside the notifications: the test's own polling may run late on a busy machine.
        window.onNote = [this](const std::string& message) {
            if (message == "RecordingStarted") {
                recordingClock.start();
                // Microphone frame count at the recording's start; its difference from framesAtEnd
                // is what the device delivered while the timer ran.
                framesAtStart = system.processedFrames(mic);
            } else if (message == "RecordingEnded") {
                framesAtEnd = system.processedFrames(mic);
            }
        };
        ASSERT_EQ(engine->currentOutputDevice()->name(), "Speakers");
        ASSERT_EQ(engine->currentInputDevice()->name(), "Mic");
        left = engine->currentOutputDevice()->channels()[0].get();
        microphone = engine->currentInputDevice()->channels()[0].get();
        left->addMeasurement();
    }

    // Destroys the engine explicitly while the system, window and strings it points to still
    // exist.
    void TearDown() override { engine.reset(); }

    // Spins events until the window has received the message; the default limit is 5 s.
    bool waitFor(const std::string& message, int timeoutMs = 5000) {
        return RunEventsUntil([&] { return window.has(message); }, timeoutMs);
    }

    // The input test runs and the recording has started.
    void startRecording() { roomfit::test::StartRecording(*engine, window, left, microphone); }

    VirtualAudioSystem system;
    AudioDeviceID speakers = 0;
    AudioDeviceID mic = 0;
    MainWindowStandIn window;
    const StringTable texts = StringTable::ForLanguage(kLanguageEnglish);
    std::unique_ptr<Engine> engine;
    MacChannel* left = nullptr;
    MacChannel* microphone = nullptr;
    QElapsedTimer recordingClock;
    uint64_t framesAtStart = 0; // of the microphone when the recording started
    uint64_t framesAtEnd = 0;   // and when it ended
};

// Calculation starts before the recording-ended notice, so CalculationStarted precedes
// RecordingEnded in the expected order.
TEST_F(EngineWorkflowTest, CompleteMeasurementReportsInOrderAndRecords30Seconds) {
    startRecording();
    ASSERT_TRUE(waitFor("RecordingEnded", kRecordingWallMs + 3000));
    // The recording may not end early, allowing 50 ms of timer slack.
    EXPECT_GE(recordingClock.elapsed(), kRecordingWallMs - 50);
    ASSERT_TRUE(RunEventsUntil(
        [&] { return window.has("CalculationEnded") || window.has("CalculationFailed"); }, 60000));
    EXPECT_TRUE(left->currentMeasurement() && left->currentMeasurement()->isMeasurementComplete());

    const std::vector<std::string> expected = {"InputTestStarted", "TestingMeter",       "RecordingStarted",
                                               "RecordingMeter",   "CalculationStarted", "RecordingEnded",
                                               "CalculationEnded"};
    EXPECT_EQ(window.messages, expected);
    EXPECT_EQ(window.calculatedChannel, left);
    // Everything the microphone delivered while the timer ran (30 s of device
    // time when the virtual clock keeps pace; slower builds may lag behind it).
    const double delivered = double(framesAtEnd - framesAtStart);
    // Tolerance is 5 % of the delivered frames plus one second (48000 frames).
    EXPECT_NEAR(double(engine->recorder()->recording().size()), delivered, 0.05 * delivered + 48000.0);
    // Both the sweep and the measurement timer must have stopped after the recording.
    EXPECT_FALSE(engine->sweepPlayer()->isPlaying());
    EXPECT_FALSE(engine->isMeasurementTimerRunning());
}

// Eight times the demo gain drives the microphone to full scale. The extra 500 ms of running must
// not bring a second warning.
TEST_F(EngineWorkflowTest, InputTestWarnsOnceWhenTheMicrophoneReachesFullScale) {
    VirtualRoom loud = VirtualRoom::Demo(speakers, mic, 48000.0);
    for (VirtualRoomPath& path : loud.paths)
        path.gain *= 8.0f;
    ASSERT_TRUE(system.setRoom(loud));
    engine->testInputWithOutputChannel(left, microphone);
    ASSERT_TRUE(waitFor("InputReachedFullScale"));
    RunEventsFor(500);
    engine->stopTestingInput();
    EXPECT_EQ(std::count(window.messages.begin(), window.messages.end(), "InputReachedFullScale"), 1);
}

// A recording with gaps ends like a cancel: an error, then MeasurementCancelled and
// InputTestStopped. There is no RecordingEnded, no calculation and an incomplete measurement.
TEST_F(EngineWorkflowTest, RecordingWithGapsEndsLikeACancelWithTheDropoutMessageAndNoCalculation) {
    startRecording();
    system.setCaptureDropInterval(1000); // 30 s are about 5600 blocks of 256
    ASSERT_TRUE(waitFor("InputTestStopped", kRecordingWallMs + 3000));
    RunEventsFor(200);

    // Bounds allow for the virtual clock lagging behind real time.
    const uint64_t dropouts = engine->recordingDropouts();
    EXPECT_GE(dropouts, 1u); // about 5 when the clock keeps pace
    EXPECT_LE(dropouts, 7u);
    const std::vector<std::string> expected = {"InputTestStarted", "TestingMeter", "RecordingStarted",
                                               "RecordingMeter",   "Error",        "MeasurementCancelled",
                                               "InputTestStopped"};
    EXPECT_EQ(window.messages, expected);
    // The message quotes the exact dropout count the engine reports.
    EXPECT_EQ(window.errors,
              std::vector<std::string>{"the recording was interrupted " + std::to_string(dropouts) +
                                       " times; close other programs and measure again"});
    EXPECT_EQ(window.cancelledChannel, left);
    EXPECT_FALSE(engine->isCalculating());
    EXPECT_FALSE(left->lastMeasurement()->isMeasurementComplete());
    EXPECT_FALSE(engine->sweepPlayer()->isPlaying());
    EXPECT_FALSE(engine->isMeasurementTimerRunning());

    // The next measurement, without gaps, counts afresh.
    system.setCaptureDropInterval(0);
    window.clear();
    left->addMeasurement();
    startRecording();
    ASSERT_TRUE(RunEventsUntil(
        [&] { return window.has("CalculationEnded") || window.has("CalculationFailed"); }, 60000));
    EXPECT_EQ(engine->recordingDropouts(), 0u);
    EXPECT_TRUE(window.errors.empty());
}

// Cancel at one third of the timer, then wait past its full length: only the cancel and stop
// messages may appear, proving the timer never fired.
TEST_F(EngineWorkflowTest, CancelledMeasurementCalculatesNothingAndItsTimerNeverFires) {
    startRecording();
    RunEventsFor(kRecordingWallMs / 3);
    window.clear();
    engine->cancelMeasurement();
    engine->stopTestingInput();
    EXPECT_FALSE(engine->isMeasurementTimerRunning());
    RunEventsFor(kRecordingWallMs + 500);

    const std::vector<std::string> expected = {"MeasurementCancelled", "InputTestStopped"};
    EXPECT_EQ(window.messages, expected);
    EXPECT_EQ(window.cancelledChannel, left);
    EXPECT_FALSE(engine->isCalculating());
}

// The speakers are removed after the calculation started and the recording ended. The removal must
// produce exactly three messages, in order.
TEST_F(EngineWorkflowTest, OutputDeviceRemovedDuringCalculationIsReportedOnceAndItsEndIsSilent) {
    startRecording();
    ASSERT_TRUE(waitFor("CalculationStarted", kRecordingWallMs + 3000));
    ASSERT_TRUE(waitFor("RecordingEnded"));
    window.clear();
    ASSERT_TRUE(system.removeDevice(speakers));
    ASSERT_TRUE(waitFor("CurrentOutputDeviceRemoved"));
    // The handler reports the input list too: it did not grow.
    const std::vector<std::string> expected = {
        "InputDeviceRemoved", "CalculationCancelledThroughDeviceRemoval", "CurrentOutputDeviceRemoved"};
    EXPECT_EQ(window.messages, expected);

    // The channel and its measurement went with the device: nothing more comes,
    // and a further removal reports no cancelled calculation.
    window.clear();
    EXPECT_FALSE(engine->isCalculating());
    // A spare device is added, selected and removed. A second current-device removal must not
    // report the lost calculation again or end it late.
    VirtualDeviceSpec spec;
    spec.name = "Spare";
    spec.outputChannelNames = {"L", "R"};
    const AudioDeviceID spare = system.addDevice(spec);
    ASSERT_TRUE(waitFor("OutputDeviceAdded"));
    engine->outputDeviceSelectionDidChange(engine->outputDevices().back().get());
    ASSERT_TRUE(system.removeDevice(spare));
    ASSERT_TRUE(waitFor("CurrentOutputDeviceRemoved"));
    RunEventsFor(200);
    EXPECT_FALSE(window.has("CalculationCancelledThroughDeviceRemoval"));
    EXPECT_FALSE(window.has("CalculationEnded"));
}

// Removing the microphone a third of the way in starts the calculation from what was recorded. The
// count must be above zero and below 20 s of frames.
TEST_F(EngineWorkflowTest, InputDeviceRemovedDuringRecordingCalculatesTheShortenedRecording) {
    startRecording();
    RunEventsFor(kRecordingWallMs / 3);
    ASSERT_TRUE(system.removeDevice(mic));
    ASSERT_TRUE(waitFor("CurrentInputDeviceRemoved"));
    EXPECT_TRUE(window.has("CalculationStarted"));
    EXPECT_FALSE(window.has("RecordingEnded"));
    const size_t recorded = engine->recorder()->recording().size();
    EXPECT_GT(recorded, 0u);
    EXPECT_LT(recorded, size_t(20.0 * 48000.0));

    // The timer still ends the recording 30 s (device time) after its start.
    ASSERT_TRUE(waitFor("RecordingEnded", kRecordingWallMs + 3000));
    EXPECT_GE(recordingClock.elapsed(), kRecordingWallMs - 50);
}

// A device that offers only 44100 Hz is still selected. Selecting it shows the rate message, then
// InputDeviceChanged. Testing with it shows a second error and stops the test without playing the
// sweep.
TEST_F(EngineWorkflowTest, DeviceThatRefuses48000HzShowsTheMessageAndStopsTheTest) {
    VirtualDeviceSpec spec;
    spec.name = "Old Mic";
    spec.inputChannelNames = {"Mono"};
    spec.sampleRate = 44100.0;
    spec.availableSampleRates = {44100.0};
    system.addDevice(spec);
    ASSERT_TRUE(waitFor("InputDeviceAdded"));
    MacDevice* oldMic = engine->inputDevices().back().get();
    ASSERT_EQ(oldMic->name(), "Old Mic");

    window.clear();
    engine->inputDeviceSelectionDidChange(oldMic);
    EXPECT_EQ(engine->currentInputDevice(), oldMic); // used all the same
    engine->testInputWithOutputChannel(left, oldMic->channels()[0].get());
    RunEventsFor(100);

    const std::vector<std::string> expected = {"Error", "InputDeviceChanged", "Error", "InputTestStopped"};
    EXPECT_EQ(window.messages, expected);
    ASSERT_EQ(window.errors.size(), 2u);
    EXPECT_EQ(window.errors[0], Engine::kSampleRateMessage);
    EXPECT_FALSE(engine->sweepPlayer()->isPlaying());
}

// This device starts at 44100 Hz; its sample rates are left at the spec's defaults. Starting the
// test switches it to 48000 Hz with no error.
TEST_F(EngineWorkflowTest, DeviceAt44100HzThatOffers48000HzIsSwitchedAndTheTestStarts) {
    VirtualDeviceSpec spec;
    spec.name = "Switchable Mic";
    spec.inputChannelNames = {"Mono"};
    spec.sampleRate = 44100.0;
    system.addDevice(spec);
    ASSERT_TRUE(waitFor("InputDeviceAdded"));
    MacDevice* device = engine->inputDevices().back().get();
    engine->inputDeviceSelectionDidChange(device);
    window.clear();
    engine->testInputWithOutputChannel(left, device->channels()[0].get());
    ASSERT_TRUE(waitFor("InputTestStarted"));
    EXPECT_EQ(device->nominalSampleRate(), 48000.0);
    EXPECT_TRUE(window.errors.empty());
    engine->stopTestingInput();
    EXPECT_TRUE(window.has("InputTestStopped"));
}

// Changing the output while the user file plays stops and restarts it on the new device. Playback
// resumes from the remembered position, not from the first packet.
TEST_F(EngineWorkflowTest, UserFileResumesOnTheNewOutputDevice) {
    VirtualDeviceSpec spec;
    spec.name = "Headphones";
    spec.outputChannelNames = {"L", "R"};
    system.addDevice(spec);
    ASSERT_TRUE(waitFor("OutputDeviceAdded"));
    MacDevice* headphones = engine->outputDevices().back().get();

    engine->setUserFilePath(std::string(std::getenv("ROOMFIT_RESOURCES")) + "/ts.wav");
    ASSERT_TRUE(waitFor("PlayingStarted"));
    RunEventsFor(100);
    window.clear();
    engine->outputDeviceSelectionDidChange(headphones);
    ASSERT_TRUE(waitFor("PlayingStarted"));
    const std::vector<std::string> expected = {"OutputDeviceChanged", "PlayingStopped", "PlayingStarted"};
    EXPECT_EQ(window.messages, expected);
    EXPECT_TRUE(engine->isPlayingUserSound());
    EXPECT_EQ(engine->currentOutputDevice(), headphones);
    EXPECT_GT(engine->userFilePlayer()->currentPacket(), 0u); // from the remembered position
}

// The test signal is mono 48 kHz PCM lasting 16 × 16384 / 48000 ≈ 5.46 s.
TEST_F(EngineWorkflowTest, UserFileInformationAndSeekingReachThePlayer) {
    engine->setUserFilePath(std::string(std::getenv("ROOMFIT_RESOURCES")) + "/ts.wav");
    ASSERT_TRUE(waitFor("PlayingStarted"));
    const FileInfoStruct* info = engine->userFileInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->mFileFormat, "PCM");
    EXPECT_EQ(info->mSampleRate, 48000.0);
    EXPECT_EQ(info->mNumChannels, 1u);
    EXPECT_NEAR(info->mOverallDurationInSeconds, 16.0 * 16384.0 / 48000.0, 0.01);

    // The decoder runs ahead of the output by at most two buffers of 16384 frames.
    engine->seekUserFileToPosition(0.5);
    const double position = engine->relativeUserSoundPosition();
    EXPECT_GE(position, 0.5);
    // Upper bound is 0.5 + 2 × 16384 / (16 × 16384) + 0.01 = 0.635.
    EXPECT_LE(position, 0.5 + 2.0 * 16384.0 / (16.0 * 16384.0) + 0.01);
}

} // namespace
