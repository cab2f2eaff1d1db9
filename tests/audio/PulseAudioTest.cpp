// Runs against the private server of scripts/with-pulseaudio or
// scripts/with-pipewire (ROOMFIT_SOUND_SERVER=pipewire there): null sinks
// "Speakers" (stereo, 48000 Hz) and "Octo" (8 channels, 44100 Hz). Tests
// unload sinks and stop the server, so each needs a fresh one: CTest runs
// every test under its own (or use --gtest_filter for one test by hand).
#include "audio/MacDeviceHandler.h"
#include "audio/Recorder.h"
#include "audio/platform/pulse/PulseAudioSystem.h"
#include "control/MacMeasurement.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/audio/PulseDevicesTest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace {

using roomfit::test::EngineStandIn;
using roomfit::test::LogCapture;
using roomfit::test::RunEventsFor;
using roomfit::test::RunEventsUntil;
using roomfit::test::ToneAmplitude;
using roomfit::test::TonePlayer;

// Runs the command through the shell and returns everything it wrote to stdout, read in 4096-byte
// chunks until fread returns 0. Stderr is not captured. If popen fails, the result is empty and
// *status is left as it was. Otherwise *status gets the exit code, or -1 when the command did not
// exit normally (for example, when it was killed by a signal).
std::string Output(const std::string& command, int* status = nullptr) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    std::array<char, 4096> buffer{};
    size_t read;
    while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), read);
    const int result = pclose(pipe);
    if (status)
        *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

// Loads a null sink and returns its module index.
std::string LoadNullSink(const std::string& name, int channels, int rate) {
    // pactl prints the new module's index and then a newline. The trailing whitespace is stripped
    // so the index can go straight into unload-module. A failed load prints nothing to stdout, so
    // the result is then empty.
    std::string index = Output("pactl load-module module-null-sink sink_name=" + name +
                               " channels=" + std::to_string(channels) + " rate=" + std::to_string(rate));
    while (!index.empty() && std::isspace(static_cast<unsigned char>(index.back())))
        index.pop_back();
    return index;
}

// The pattern requires a space or the end of the line after the name, so "Octo" does not also
// match a longer sink name that begins with it. printf adds no newline, which leaves the bare
// index, or an empty string when no module matches.
std::string ModuleOfSink(const std::string& name) {
    return Output("pactl list short modules | awk '/sink_name=" + name + "( |$)/ {printf \"%s\", $1}'");
}

void Unload(const std::string& module) {
    // An ASSERT inside a void helper returns only from the helper. The calling test goes on after
    // a failed unload, so callers check the outcome through the device lists.
    ASSERT_EQ(std::system(("pactl unload-module " + module).c_str()), 0);
}

// Names in the device's channel order, for whole-list comparisons.
std::vector<std::string> ChannelNames(const MacDevice& device) {
    std::vector<std::string> names;
    for (const auto& channel : device.channels())
        names.push_back(channel->name());
    return names;
}

using PulseTest = roomfit::test::PulseDevicesTest;

TEST_F(PulseTest, SinksAreOutputsAndSourcesWithMonitorsAreInputs) {
    const struct {
        std::string uid;
        bool isInput;
        double rate;
        size_t channels;
    } expected[] = {
        {"Speakers", false, 48000, 2},
        {"Octo", false, 44100, 8},
        {"Speakers.monitor", true, 48000, 2},
        {"Octo.monitor", true, 44100, 8},
    };
    // Identifiers from both the output and the input lists are gathered so their uniqueness can be
    // checked together below.
    std::vector<AudioDeviceID> ids;
    for (const auto& e : expected) {
        MacDevice* device = e.isInput ? input(e.uid) : output(e.uid);
        ASSERT_NE(device, nullptr) << e.uid;
        ids.push_back(device->deviceID());
        EXPECT_EQ(device->nominalSampleRate(), e.rate) << e.uid;
        EXPECT_EQ(device->transportTypeAsString(), "Virtual") << e.uid;
        EXPECT_EQ(device->channels().size(), e.channels) << e.uid;
        // Inputs are asked about section 0 and outputs about section 1, and both must say no.
        EXPECT_EQ(device->supportsSection(e.isInput ? 0 : 1), false) << e.uid;
    }
    EXPECT_EQ(speakers->name(), "Speakers");
    EXPECT_EQ(ChannelNames(*speakersMonitor), (std::vector<std::string>{"Front Left", "Front Right"}));
    EXPECT_EQ(ChannelNames(*octo),
              (std::vector<std::string>{"Front Left", "Front Right", "Rear Left", "Rear Right",
                                        "Front Center", "Subwoofer", "Side Left", "Side Right"}));
    // std::unique returns end() only when no two neighbours are equal. After sorting, that means
    // no identifier appears twice in either list or across them.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end()) << "identifiers are unique across both lists";
    // Any rate: the server converts for our streams.
    EXPECT_TRUE(octo->isValidSampleRate(48000.0f));
    // Each device reports the backend's fixed block size as its buffer size, whatever its rate.
    EXPECT_EQ(octo->ioBufferSize(), PulseAudioSystem::kBlockFrames);
    const char* server = std::getenv("ROOMFIT_SOUND_SERVER");
    // The expected result is true only when the variable is set and equals "pipewire" exactly. If
    // it is unset, PulseAudio is expected and isPipeWire must be false.
    EXPECT_EQ(system->isPipeWire(), server && std::string(server) == "pipewire");
}

TEST_F(PulseTest, LoadingAndUnloadingSinksUpdatesTheLists) {
    // These become the current devices, so removing them later must raise the "current…" events.
    // The other sinks must not.
    events.rOutputDevice = speakers;
    events.rInputDevice = speakersMonitor;
    // A measurement on the first channel shows, after the list refresh, that the same MacDevice
    // object and its data survive.
    speakers->channels()[0]->addMeasurement();
    MacMeasurement* measurement = speakers->channels()[0]->lastMeasurement();

    // A null sink also brings its monitor, so both an output and an input must be added.
    LoadNullSink("Extra", 2, 48000);
    ASSERT_TRUE(
        RunEventsUntil([&] { return events.has("outputDeviceAdded") && events.has("inputDeviceAdded"); }));
    // A new device is appended at the end of each list.
    EXPECT_EQ(handler->outputDevices().back()->uid(), "Extra");
    EXPECT_EQ(handler->inputDevices().back()->uid(), "Extra.monitor");
    EXPECT_EQ(output("Speakers"), speakers); // the same object, with its measurements
    EXPECT_EQ(speakers->channels()[0]->lastMeasurement(), measurement);
    EXPECT_FALSE(events.has("currentOutputDeviceRemoved"));

    // Volume changes are not device-list changes.
    events.clear();
    // The volume change runs through pactl's exit status, and then events are run for a while. If
    // the handler mistook it for a list change, a message would appear.
    ASSERT_EQ(std::system("pactl set-sink-volume Speakers 50%"), 0);
    RunEventsFor(300);
    EXPECT_TRUE(events.messages.empty());

    // Octo is not the current device, so its removal raises the plain removed events only.
    Unload(ModuleOfSink("Octo"));
    ASSERT_TRUE(RunEventsUntil(
        [&] { return events.has("outputDeviceRemoved") && events.has("inputDeviceRemoved"); }));
    EXPECT_EQ(output("Octo"), nullptr);
    EXPECT_EQ(input("Octo.monitor"), nullptr);
    EXPECT_FALSE(events.has("currentOutputDeviceRemoved"));

    // Cleared so that the waits below see only events caused by this unload.
    events.clear();
    Unload(ModuleOfSink("Speakers"));
    ASSERT_TRUE(RunEventsUntil(
        [&] { return events.has("currentOutputDeviceRemoved") && events.has("currentInputDeviceRemoved"); }));
    // With Speakers and Octo gone, Extra is the only sink left, and it becomes the default.
    EXPECT_EQ(handler->defaultOutputDevice()->uid(), "Extra");
}

// Adds a Recorder that reports to the fixture's events.
class PulseRecorderTest : public PulseTest {
protected:
    // Waits for the tone, then records frames in recording mode.
    void recordTone(MacDevice* device, uint32_t channel, size_t frames) {
        // channel is 1-based here: 2 selects index 1. The last argument starts the recorder in
        // testing mode, where it only meters. setTesting(false) then switches to recording until
        // frames frames are kept.
        recorder.setDevice(device);
        recorder.recordWithInputChannel(device->channels()[channel - 1].get(), nullptr, true);
        ASSERT_TRUE(recorder.isCapturing());
        ASSERT_TRUE(RunEventsUntil([&] { return recorder.inputMeter() > 0.5; }));
        EXPECT_TRUE(recorder.recording().empty()) << "testing mode records nothing";
        EXPECT_EQ(events.recordingMeters, 0);
        recorder.setTesting(false);
        ASSERT_TRUE(RunEventsUntil([&] { return recorder.recording().size() >= frames; }));
        recorder.stop();
        // Recording mode reports meters, while testing mode did not (checked as zero above).
        EXPECT_GT(events.recordingMeters, 0);
    }

    Recorder recorder{&events};
};

TEST_F(PulseRecorderTest, ToneOnASinkIsRecordedFromItsMonitor) {
    // One tone per channel: 1000 Hz at 0.5 on the left and 1500 Hz at 0.25 on the right.
    TonePlayer player(*system, speakers->deviceID(), {{1000.0, 0.5}, {1500.0, 0.25}});
    ASSERT_TRUE(player.start());
    recordTone(speakersMonitor, 2, 24000);
    player.stop();

    ASSERT_EQ(recorder.recordingSampleRate(), 48000.0);
    const auto recording = recorder.recording();
    // Only the right channel; the server's 16-bit null sink limits the precision.
    EXPECT_NEAR(ToneAmplitude(recording, 1500.0, 48000.0), 0.25, 0.0025);
    EXPECT_LT(ToneAmplitude(recording, 1000.0, 48000.0), 0.001);
    // The meter maps dB linearly from -50 to 0 onto 0 to 1. For amplitude 0.25: 20·log10(0.25) =
    // -12.04 dB, and (-12.04 + 50) / 50 ≈ 0.759.
    EXPECT_NEAR(recorder.inputMeter(), (20.0 * std::log10(0.25) + 50.0) / 50.0, 0.002);
    // The list must contain exactly these two messages, in this order.
    EXPECT_EQ(events.messages, (std::vector<std::string>{"testingInputStarted", "recordingEnded"}));
}

TEST_F(PulseRecorderTest, RecordsAt48000FromADeviceAtAnotherRate) {
    // The monitor is switched to 48000 Hz while its sink stays at 44100 Hz. A result of 0 means
    // success, since the disconnected case below returns 1.
    ASSERT_EQ(octoMonitor->setSampleRate(48000.0f), 0);
    TonePlayer player(*system, octo->deviceID(),
                      {{0, 0}, {0, 0}, {1000.0, 0.5}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}});
    ASSERT_TRUE(player.start());
    recordTone(octoMonitor, 3, 24000);
    player.stop();

    EXPECT_EQ(recorder.recordingSampleRate(), 48000.0);
    // The first 4800 frames (0.1 s at 48000 Hz) are left out, so only the settled part of the
    // recording is judged.
    const auto steady = recorder.recording().subspan(4800);
    EXPECT_NEAR(ToneAmplitude(steady, 1000.0, 48000.0), 0.5, 0.01);
}

// A playback stream whose callback stalls for longer than its buffer lets
// the server run dry: a dropout of that stream. Steady streams have none,
// and neither has the monitor, which goes on delivering (silence).
TEST_F(PulseTest, PlaybackThatStallsBeyondItsBufferIsCountedAsADropout) {
    struct Feed {
        // exchange(0) makes a stall happen in exactly one callback, however many callbacks follow.
        std::atomic<int> stallMs{0}; // the next callback sleeps this long, once
        std::atomic<uint64_t> blocks{0};
    } feed;
    // The callback writes nothing into the buffers. It only stalls on request and counts its
    // calls.
    const auto render = [](void* context, float* const*, uint32_t, uint32_t) {
        auto* f = static_cast<Feed*>(context);
        if (const int ms = f->stallMs.exchange(0); ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        f->blocks.fetch_add(1);
    };
    std::atomic<uint64_t> captured{0};
    const auto capture = [](void* context, const float* const*, uint32_t, uint32_t frames) {
        static_cast<std::atomic<uint64_t>*>(context)->fetch_add(frames);
    };
    auto playback = system->openPlaybackStream(speakers->deviceID(), render, nullptr, &feed);
    auto recording = system->openCaptureStream(speakersMonitor->deviceID(), capture, nullptr, &captured);
    ASSERT_TRUE(playback && recording);
    // Playback gets the listening buffer and the monitor gets the measurement buffer. The 600 ms
    // stall below must outlast the former.
    playback->setBufferSeconds(kListeningBufferSeconds);
    recording->setBufferSeconds(kMeasurementBufferSeconds);
    ASSERT_TRUE(playback->start());
    ASSERT_TRUE(recording->start());
    // 48000 captured frames is one second at Speakers' 48000 Hz of steady running, with no dropout
    // on either stream.
    ASSERT_TRUE(RunEventsUntil([&] { return captured.load() >= 48000; }));
    EXPECT_EQ(playback->dropouts(), 0u);
    EXPECT_EQ(recording->dropouts(), 0u);

    feed.stallMs.store(600);
    const uint64_t before = feed.blocks.load();
    // More than 20 further blocks mean the stalled callback has returned and rendering has
    // resumed, so the dropout count can settle.
    ASSERT_TRUE(RunEventsUntil([&] { return feed.blocks.load() > before + 20; }));
    ASSERT_TRUE(RunEventsUntil([&] { return playback->dropouts() > 0; }));
    // One stall, one dropout: the count must not grow per missed block.
    EXPECT_EQ(playback->dropouts(), 1u);
    const uint64_t capturedAfter = captured.load();
    // Another 24000 frames (0.5 s) after the stall show the monitor kept delivering without a
    // dropout of its own.
    ASSERT_TRUE(RunEventsUntil([&] { return captured.load() >= capturedAfter + 24000; }));
    EXPECT_EQ(recording->dropouts(), 0u);
    recording->stop();
    playback->stop();
}

TEST_F(PulseRecorderTest, UnloadingTheDeviceEndsTheRecording) {
    LogCapture log;
    // A mono sink, so its monitor has a single channel, selected as index 0.
    LoadNullSink("Temp", 1, 48000);
    ASSERT_TRUE(RunEventsUntil([&] { return input("Temp.monitor") != nullptr; }));
    MacDevice* monitor = input("Temp.monitor");
    recorder.setDevice(monitor);
    // The last argument is false, so this starts in recording mode directly and frames are kept
    // from the start.
    recorder.recordWithInputChannel(monitor->channels()[0].get(), nullptr, false);
    ASSERT_TRUE(recorder.isCapturing());
    // 4800 frames (0.1 s) prove the recording is live before its device is taken away.
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.recording().size() >= 4800; }));

    Unload(ModuleOfSink("Temp"));
    ASSERT_TRUE(RunEventsUntil([&] { return !recorder.isRecording(); }));
    EXPECT_TRUE(events.has("recordingEnded"));
    EXPECT_TRUE(log.has("Recorder - the input stream has ended: its device is gone"));
}

TEST_F(PulseRecorderTest, ServerGoingAwayFailsEverythingCleanly) {
    const char* pid = std::getenv("ROOMFIT_PULSE_PID");
    ASSERT_NE(pid, nullptr);
    LogCapture log;
    events.rInputDevice = speakersMonitor;
    events.rOutputDevice = speakers;
    recorder.setDevice(speakersMonitor);
    recorder.recordWithInputChannel(speakersMonitor->channels()[0].get(), nullptr, true);
    ASSERT_TRUE(recorder.isCapturing());

    // The server process id comes from the environment. SIGKILL stops it without a clean shutdown,
    // so the client sees the connection drop.
    ASSERT_EQ(kill(pid_t(std::atoi(pid)), SIGKILL), 0);
    // The run ends, and the device lists empty out with the server.
    ASSERT_TRUE(RunEventsUntil([&] { return !recorder.isRecording(); }));
    ASSERT_TRUE(
        RunEventsUntil([&] { return handler->outputDevices().empty() && handler->inputDevices().empty(); }));
    EXPECT_TRUE(events.has("testingInputEnded"));
    EXPECT_TRUE(events.has("currentOutputDeviceRemoved"));
    EXPECT_TRUE(events.has("currentInputDeviceRemoved"));
    EXPECT_FALSE(system->isConnected());
    EXPECT_TRUE(log.has("PulseAudio - the connection to the sound server was lost"));

    // Every later operation fails at once with its error value.
    EXPECT_EQ(system->devices(), std::nullopt);
    // A device built on the disconnected system, with identifier 1. Every query must return its
    // error value instead of blocking.
    MacDevice gone(*system, 1, 0);
    EXPECT_TRUE(gone.channels().empty());
    EXPECT_EQ(gone.nominalSampleRate(), 0.0);
    EXPECT_EQ(gone.setSampleRate(48000.0f), 1);
    EXPECT_EQ(gone.transportTypeAsString(), "");
    events.clear();
    recorder.setDevice(&gone);
    // With no channel, starting fails. The messages below show that start and end are still
    // reported as a pair.
    recorder.recordWithInputChannel(nullptr, nullptr, false);
    EXPECT_FALSE(recorder.isCapturing());
    recorder.stop();
    EXPECT_EQ(events.messages, (std::vector<std::string>{"recordingStarted", "recordingEnded"}));
    EXPECT_TRUE(log.has("Recorder - could not set the device in the input AUHAL"));
    EXPECT_TRUE(log.has("Recorder - couldn't start recording"));
    // The tone player's start fails too, because no stream can be opened.
    EXPECT_FALSE(TonePlayer(*system, 1, {{1000.0, 0.5}}).start());
}

TEST(PulseCli, DevicesAsJson) {
    int status = -1;
    // Runs the built command-line tool against the same private server and parses its stdout as
    // JSON.
    const std::string json =
        Output(std::string(ROOMFIT_BINARY_DIR) + "/bin/roomfit-cli devices --json", &status);
    ASSERT_EQ(status, 0);
    const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    const QJsonArray outputs = root["outputs"].toArray();
    const QJsonArray inputs = root["inputs"].toArray();
    // A fresh server has exactly the two sinks and their two monitors.
    ASSERT_EQ(outputs.size(), 2);
    ASSERT_EQ(inputs.size(), 2);
    const QJsonObject speakers = outputs[0].toObject();
    EXPECT_EQ(speakers["uid"].toString(), "Speakers");
    EXPECT_EQ(speakers["name"].toString(), "Speakers");
    EXPECT_EQ(speakers["transport"].toString(), "Virtual");
    EXPECT_EQ(speakers["nominalSampleRate"].toDouble(), 48000.0);
    EXPECT_EQ(speakers["channels"].toArray(), (QJsonArray{"Front Left", "Front Right"}));
    EXPECT_TRUE(speakers["id"].isDouble());
    // Lists are in server order, so Octo's monitor comes second.
    EXPECT_EQ(inputs[1].toObject()["uid"].toString(), "Octo.monitor");
    EXPECT_EQ(inputs[1].toObject()["channels"].toArray().size(), 8);
}

} // namespace
