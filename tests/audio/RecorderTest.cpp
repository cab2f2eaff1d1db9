#include "audio/Recorder.h"
#include "audio/MacDeviceHandler.h"
#include "audio/platform/virtual/VirtualAudioSystem.h"
#include "tests/audio/AudioTestSupport.h"

#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <numbers>

namespace {

using roomfit::test::EngineStandIn;
using roomfit::test::LogCapture;
using roomfit::test::RunEventsFor;
using roomfit::test::RunEventsUntil;
using roomfit::test::ToneAmplitude;
using roomfit::test::TonePlayer;

// Blocks fed straight into storeChunk: one buffer per channel.
struct Block {
    Block(uint32_t channels, uint32_t frames, float value = 0.0f)
        : samples(channels, std::vector<float>(frames, value)) {
        for (auto& channel : samples)
            pointers.push_back(channel.data());
    }
    std::vector<std::vector<float>> samples;
    std::vector<const float*> pointers;
};

// A recorder without a device: its runs start no stream, so the test feeds the blocks.
class RecorderBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        roomfit::test::EnsureQtApplication();
        VirtualDeviceSpec spec;
        spec.name = "Eight";
        spec.inputChannelNames.assign(8, "");
        spec.outputChannelNames.assign(8, "");
        const AudioDeviceID id = system.addDevice(spec);
        inputDevice = std::make_unique<MacDevice>(system, id, 1);
        outputDevice = std::make_unique<MacDevice>(system, id, 0);
    }

    MacChannel* input(uint32_t number) { return inputDevice->channels()[number - 1].get(); }
    MacChannel* output(uint32_t number) { return outputDevice->channels()[number - 1].get(); }
    void feed(Block& block) {
        recorder.storeChunk(block.pointers.data(), uint32_t(block.pointers.size()),
                            uint32_t(block.samples[0].size()));
    }

    VirtualAudioSystem system;
    std::unique_ptr<MacDevice> inputDevice, outputDevice;
    EngineStandIn engine;
    Recorder recorder{&engine};
};

// Frames of one meter window at the rate a recorder without a stream assumes.
const uint32_t kMeterWindowFrames = uint32_t(std::ceil(Recorder::kMeterWindowSeconds * 48000.0));

TEST_F(RecorderBlockTest, MeterIsTheWindowPeakOnAFiftyDecibelScale) {
    const struct {
        std::vector<float> samples;
        double meter;
    } cases[] = {
        {{0.0f, 0.0f, 0.0f}, 0.0},                           // silence
        {{0.2f, 1.0f, -0.3f}, 1.0},                          // full scale
        {{2.5f, 0.1f}, 1.0},                                 // above full scale
        {{float(std::pow(10.0, -25.0 / 20.0)), -0.9f}, 0.5}, // -25 dBFS
        {{0.1f, -0.05f}, 0.6},                               // -20 dBFS
        {{float(std::pow(10.0, -50.0 / 20.0))}, 0.0},        // -50 dBFS
        {{float(std::pow(10.0, -60.0 / 20.0))}, 0.0},        // below
        {{-1.0f, -0.5f, -0.9f}, 0.0},                        // negative only, however loud
    };
    recorder.recordWithInputChannel(input(1), output(1), true);
    for (const auto& c : cases) {
        // One window of the pattern, repeated.
        std::vector<float> window(kMeterWindowFrames);
        for (size_t i = 0; i < window.size(); ++i)
            window[i] = c.samples[i % c.samples.size()];
        const float* pointer = window.data();
        recorder.storeChunk(&pointer, 1, uint32_t(window.size()));
        EXPECT_NEAR(recorder.inputMeter(), c.meter, 1e-6) << "first sample " << c.samples[0];
    }
}

// A steady tone cut into blocks as streams cut it (shorter than a bass
// half-wave, tiny, uneven), with the meter read after every block, as the
// main thread may read it at any moment: once the first window has passed,
// it shows the tone's level and never the floor; silence reaches the floor
// within one window.
TEST_F(RecorderBlockTest, SteadyToneNeverShowsTheFloorWhereverTheUpdatesFall) {
    const struct {
        double hz;
        std::vector<uint32_t> blocks; // repeated in turn
    } cases[] = {
        {20.0, {256}},              // the virtual room's blocks: whole blocks in a negative half-wave
        {20.0, {512}},              // the sound server's blocks
        {31.0, {1, 7, 64}},         // fragments as small as a server may hand over
        {50.0, {480, 13, 1024, 2}}, // uneven
        {1000.0, {3000}},           // blocks longer than a window
    };
    const double amplitude = 0.5;
    const double steadyMeter = (20.0 * std::log10(amplitude) + 50.0) / 50.0;
    for (const auto& c : cases) {
        recorder.recordWithInputChannel(input(1), output(1), true);
        std::vector<float> samples;
        size_t position = 0;
        int floorReadings = 0;
        double worst = 1.0;
        for (size_t b = 0; position < 48000; ++b) {
            const uint32_t frames = c.blocks[b % c.blocks.size()];
            samples.resize(frames);
            for (uint32_t i = 0; i < frames; ++i)
                samples[i] = float(amplitude *
                                   std::sin(2.0 * std::numbers::pi * c.hz * double(position + i) / 48000.0));
            const float* pointer = samples.data();
            recorder.storeChunk(&pointer, 1, frames);
            position += frames;
            if (position < kMeterWindowFrames)
                continue;
            floorReadings += recorder.inputMeter() == 0.0;
            worst = std::min(worst, recorder.inputMeter());
        }
        EXPECT_EQ(floorReadings, 0) << c.hz << " Hz";
        EXPECT_NEAR(worst, steadyMeter, 0.002) << c.hz << " Hz"; // within 0.1 dB

        std::vector<float> silence(c.blocks[0], 0.0f);
        const float* pointer = silence.data();
        for (size_t frames = 0; frames < 2 * kMeterWindowFrames; frames += silence.size())
            recorder.storeChunk(&pointer, 1, uint32_t(silence.size()));
        EXPECT_EQ(recorder.inputMeter(), 0.0) << c.hz << " Hz: silence after the tone";
        recorder.stop();
    }
}

TEST_F(RecorderBlockTest, OnlyTheMicrophoneChannelIsMeteredAndRecorded) {
    recorder.recordWithInputChannel(input(3), output(2), true);
    Block block(8, 100, 1.0f);
    for (size_t i = 0; i < 100; ++i)
        block.samples[2][i] = float(i) / 1000.0f; // channel 3 peaks at 0.099
    for (uint32_t frames = 0; frames < kMeterWindowFrames; frames += 100)
        feed(block);
    EXPECT_NEAR(recorder.inputMeter(), (20.0 * std::log10(0.099) + 50.0) / 50.0, 1e-6);
    EXPECT_TRUE(recorder.recording().empty()) << "testing mode records nothing";

    recorder.setTesting(false);
    EXPECT_TRUE(recorder.recording().empty());
    feed(block);
    feed(block);
    const auto recording = recorder.recording();
    ASSERT_EQ(recording.size(), 200u); // one float per frame, whatever the channel count
    for (size_t i = 0; i < 200; ++i)
        ASSERT_EQ(recording[i], float(i % 100) / 1000.0f) << i;

    recorder.setTesting(true); // stops appending, keeps what was recorded
    feed(block);
    EXPECT_EQ(recorder.recording().size(), 200u);
    recorder.setTesting(false); // a new recording
    EXPECT_TRUE(recorder.recording().empty());
}

TEST_F(RecorderBlockTest, MicrophoneChannelBeyondTheDeviceIsIgnored) {
    recorder.recordWithInputChannel(input(8), output(1), false);
    Block block(2, 64, 0.5f);
    feed(block);
    EXPECT_EQ(recorder.inputMeter(), 0.0);
    EXPECT_TRUE(recorder.recording().empty());
}

TEST_F(RecorderBlockTest, RunsReportStartAndEndInTheirMode) {
    LogCapture log;
    recorder.recordWithInputChannel(input(1), output(4), true);
    EXPECT_TRUE(recorder.isRecording());
    recorder.stop();
    EXPECT_FALSE(recorder.isRecording());

    recorder.recordWithInputChannel(input(1), output(4), false);
    recorder.stop();
    EXPECT_EQ(engine.endedChannel, output(4));

    recorder.recordWithInputChannel(input(1), output(5), true);
    recorder.setTesting(false);
    recorder.stop();
    EXPECT_EQ(engine.endedChannel, output(5));
    EXPECT_EQ(engine.messages,
              (std::vector<std::string>{"testingInputStarted", "testingInputEnded", "recordingStarted",
                                        "recordingEnded", "testingInputStarted", "recordingEnded"}));

    // After a stop the mode is testing again: blocks append nothing.
    Block block(1, 10, 0.5f);
    feed(block);
    EXPECT_TRUE(recorder.recording().empty());

    // Without a device nothing can start, but the run is reported all the same.
    EXPECT_TRUE(log.has("Recorder - could not set the device in the input AUHAL"));
    EXPECT_TRUE(log.has("Recorder - couldn't start recording"));
}

TEST_F(RecorderBlockTest, MeterMessagesGoToTheMainThreadAndEndWithTheRun) {
    recorder.recordWithInputChannel(input(1), output(1), true);
    Block block(1, 32, 0.25f);
    for (int i = 0; i < 5; ++i)
        feed(block);
    ASSERT_TRUE(RunEventsUntil([&] { return engine.testingMeters > 0; }));
    RunEventsFor(20);
    EXPECT_EQ(engine.testingMeters, 1) << "blocks before the main loop runs share one message";

    recorder.setTesting(false);
    feed(block);
    ASSERT_TRUE(RunEventsUntil([&] { return engine.recordingMeters > 0; }));

    feed(block);
    recorder.stop();
    RunEventsFor(20);
    EXPECT_EQ(engine.recordingMeters, 1) << "no meter message after the end of the run";
}

TEST_F(RecorderBlockTest, RecordingBeyondItsCapacityIsDroppedAndFlagged) {
    recorder.recordWithInputChannel(input(1), output(1), false);
    const size_t capacity = 60 * 48000; // no stream: sized for 60 s at 48000 Hz
    Block block(1, 48000, 0.1f);
    for (int second = 0; second < 61; ++second)
        feed(block);
    EXPECT_EQ(recorder.recording().size(), capacity);
    EXPECT_TRUE(recorder.recordingOverflowed());
    recorder.setTesting(false);
    EXPECT_FALSE(recorder.recordingOverflowed());
    EXPECT_TRUE(recorder.recording().empty());
    recorder.stop();
}

// A room that only scales and delays the left speaker, so that what the
// microphone hears is known exactly.
class RecorderStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        roomfit::test::EnsureQtApplication();
        system.setSpeed(8.0);
        VirtualDeviceSpec speakersSpec;
        speakersSpec.name = "Speakers";
        speakersSpec.outputChannelNames = {"Left", "Right"};
        VirtualDeviceSpec micSpec;
        micSpec.name = "Mics";
        micSpec.inputChannelNames = {"Room", "Other"};
        speakers = system.addDevice(speakersSpec);
        mics = system.addDevice(micSpec);
        VirtualRoom room;
        room.outputDevice = speakers;
        room.inputDevice = mics;
        room.inputChannel = 1;
        room.paths = {{{1.0f}, 0.5f, 10}};
        ASSERT_TRUE(system.setRoom(room));
        handler = std::make_unique<MacDeviceHandler>(&engine, system);
        handler->updateDevicesAfterStartUp();
        micDevice = handler->inputDevices()[0].get();
        engine.rInputDevice = micDevice;
        recorder.setDevice(micDevice);
    }

    // Records for at least the given frames after switching to recording mode.
    void record(MacChannel* channel, size_t frames) {
        recorder.recordWithInputChannel(channel, nullptr, true);
        ASSERT_TRUE(recorder.isCapturing());
        ASSERT_TRUE(RunEventsUntil([&] { return engine.testingMeters > 0; }));
        recorder.setTesting(false);
        ASSERT_TRUE(RunEventsUntil([&] { return recorder.recording().size() >= frames; }));
        recorder.stop();
    }

    VirtualAudioSystem system;
    AudioDeviceID speakers = 0, mics = 0;
    EngineStandIn engine;
    std::unique_ptr<MacDeviceHandler> handler;
    MacDevice* micDevice = nullptr;
    Recorder recorder{&engine};
};

TEST_F(RecorderStreamTest, ToneThroughTheRoomArrivesInTheRecording) {
    TonePlayer player(system, speakers, {{1000.0, 0.8}, {1500.0, 0.8}}); // the right speaker is not heard
    ASSERT_TRUE(player.start());
    record(micDevice->channels()[0].get(), 24000);
    player.stop();

    EXPECT_EQ(recorder.recordingSampleRate(), 48000.0);
    const auto recording = recorder.recording();
    // Skip the first block, which may hold the room's silence before the tone.
    const auto steady = recording.subspan(512, 19200);
    EXPECT_NEAR(ToneAmplitude(steady, 1000.0, 48000.0), 0.4, 0.004);
    EXPECT_LT(ToneAmplitude(steady, 1500.0, 48000.0), 1e-4);
    // Peak of a 0.4 sine sampled 48 times per period: at least 0.4 cos(pi / 48).
    EXPECT_NEAR(recorder.inputMeter(), (20.0 * std::log10(0.4) + 50.0) / 50.0, 0.002);
    EXPECT_EQ(engine.messages.back(), "recordingEnded");
    EXPECT_EQ(recorder.dropouts(), 0u);
}

TEST_F(RecorderStreamTest, BlocksLostByTheDeviceAreTheRunsDropoutsAfterItsEnd) {
    TonePlayer player(system, speakers, {{1000.0, 0.8}, {0.0, 0.0}});
    ASSERT_TRUE(player.start());
    system.setCaptureDropInterval(10);
    record(micDevice->channels()[0].get(), 48000);
    player.stop();
    // 48000 frames arrive in 188 blocks of 256: at least 20 more were lost on the way.
    EXPECT_GE(recorder.dropouts(), 20u);
}

TEST_F(RecorderStreamTest, OnlyTheChosenChannelIsRecorded) {
    TonePlayer player(system, speakers, {{1000.0, 0.8}, {0.0, 0.0}});
    ASSERT_TRUE(player.start());
    record(micDevice->channels()[1].get(), 4800); // the channel that hears nothing
    player.stop();
    for (float sample : recorder.recording())
        ASSERT_EQ(sample, 0.0f);
    EXPECT_EQ(recorder.inputMeter(), 0.0);
}

TEST_F(RecorderStreamTest, TestingModeMetersWithoutRecording) {
    recorder.recordWithInputChannel(micDevice->channels()[0].get(), nullptr, true);
    ASSERT_TRUE(RunEventsUntil([&] { return engine.testingMeters > 2; }));
    EXPECT_TRUE(recorder.recording().empty());
    EXPECT_EQ(engine.recordingMeters, 0);
    recorder.stop();
    EXPECT_EQ(engine.messages, (std::vector<std::string>{"testingInputStarted", "testingInputEnded"}));
}

TEST_F(RecorderStreamTest, RemovingTheDeviceEndsTheRecording) {
    LogCapture log;
    MacChannel* channel = micDevice->channels()[0].get();
    recorder.recordWithInputChannel(channel, nullptr, false);
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.recording().size() >= 2048; }));
    system.removeDevice(mics);
    ASSERT_TRUE(RunEventsUntil([&] { return !recorder.isRecording(); }));
    EXPECT_TRUE(engine.has("recordingEnded"));
    EXPECT_TRUE(log.has("Recorder - the input stream has ended: its device is gone"));
    EXPECT_GE(recorder.recording().size(), 2048u); // what was recorded stays
}

TEST(VirtualDemoRoom, MicrophoneHearsTheSpeakersThroughTheRoom) {
    const auto system = VirtualAudioSystem::createWithDefaultDevices();
    system->setSpeed(8.0);
    EngineStandIn engine;
    MacDeviceHandler handler(&engine, *system);
    handler.updateDevicesAfterStartUp();
    ASSERT_EQ(handler.outputDevices().size(), 1u);
    ASSERT_EQ(handler.inputDevices().size(), 1u);
    MacDevice* speakers = handler.outputDevices()[0].get();
    MacDevice* microphone = handler.inputDevices()[0].get();
    EXPECT_EQ(speakers->name(), "Virtual Speakers");
    EXPECT_EQ(microphone->name(), "Virtual Microphone");
    EXPECT_EQ(microphone->nominalSampleRate(), 48000.0);

    const double frequency = 1000.0, amplitude = 0.5;
    TonePlayer player(*system, speakers->deviceID(), {{0.0, 0.0}, {frequency, amplitude}});
    ASSERT_TRUE(player.start());
    Recorder recorder(&engine);
    recorder.setDevice(microphone);
    recorder.recordWithInputChannel(microphone->channels()[0].get(), nullptr, false);
    // A second, for the room's response (0.3 s) to settle.
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.recording().size() >= 48000 + 9600; }));
    recorder.stop();
    player.stop();

    // Expected: the tone times the right channel's gain and its response at the
    // tone's frequency, by a direct Fourier sum of the room's impulse response.
    const VirtualRoom room = VirtualRoom::Demo(1, 2, 48000.0);
    const VirtualRoomPath& path = room.paths[1];
    std::complex<double> response = 0.0;
    for (size_t n = 0; n < path.impulseResponse.size(); ++n)
        response +=
            double(path.impulseResponse[n]) * std::polar(1.0, -2.0 * M_PI * frequency * double(n) / 48000.0);
    const double expected = amplitude * path.gain * std::abs(response);
    const auto steady = recorder.recording().subspan(48000, 9600);
    // The noise at -70 dBFS moves the estimate by far less than the tolerance.
    EXPECT_NEAR(ToneAmplitude(steady, frequency, 48000.0), expected, 0.002 * expected);
}

} // namespace
