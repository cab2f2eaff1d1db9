// The Engine under load on virtual devices: a hot-plug storm of 1,000
// devices while a measurement records and while a file plays through its
// filters, and a soak of playback with the filters, the routing, the volume
// and the filter set changing all the time. The audio callbacks are watched
// for allocations; the soak's length and speed come from ROOMFIT_SOAK_SECONDS
// and ROOMFIT_SOAK_SPEED (scripts/soak runs it for ten minutes).
#include "audio/MacChannel.h"
#include "audio/MacDevice.h"
#include "audio/platform/virtual/VirtualAudioSystem.h"
#include "control/MacMeasurement.h"
#include "control/SystemLog.h"
#include "engine/Engine.h"
#include "language/Languages.h"
#include "language/StringTable.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/audio/PlayerTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/RealTimeAllocations.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <mutex>
#include <random>
#include <set>

namespace {
std::atomic<long> gRealTimeCallbacks{0}; // proves the audio scope is entered at all
} // namespace

namespace {

using roomfit::test::MainWindowStandIn;
using roomfit::test::RunEventsFor;
using roomfit::test::RunEventsUntil;

// Device time runs this much faster than real time. Under a sanitizer each
// hot-plug costs several times more, and the storm must fit in the recording.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr double kSpeed = 1.0;
constexpr double kStormToneSeconds = 900.0; // the storm takes minutes under ThreadSanitizer
#else
constexpr double kSpeed = 4.0;
constexpr double kStormToneSeconds = 60.0;
#endif

// The virtual system with every stream's callbacks marked as the audio
// thread's scope, so that an allocation inside them is counted.
class MarkedAudioSystem : public AudioSystem {
public:
    explicit MarkedAudioSystem(AudioSystem& inner) : rInner(inner) {}

    const char* backendName() const override { return rInner.backendName(); }
    double speed() const override { return rInner.speed(); }
    bool isConnected() const override { return rInner.isConnected(); }
    std::string connectionError() const override { return rInner.connectionError(); }
    std::optional<std::vector<AudioDeviceID>> devices() override { return rInner.devices(); }
    std::optional<AudioDeviceInfo> deviceInfo(AudioDeviceID device) override {
        return rInner.deviceInfo(device);
    }
    bool setNominalSampleRate(AudioDeviceID device, double rate) override {
        return rInner.setNominalSampleRate(device, rate);
    }
    void setDeviceListListener(AudioDeviceListListener listener, void* context) override {
        rInner.setDeviceListListener(listener, context);
    }
    std::unique_ptr<AudioStream> openCaptureStream(AudioDeviceID device, AudioCaptureCallback capture,
                                                   AudioStreamFailedCallback failed, void* context) override {
        Hook& hook = newHook(context, failed);
        hook.capture = capture;
        return rInner.openCaptureStream(device, Capture, Failed, &hook);
    }
    std::unique_ptr<AudioStream> openPlaybackStream(AudioDeviceID device, AudioRenderCallback render,
                                                    AudioStreamFailedCallback failed,
                                                    void* context) override {
        Hook& hook = newHook(context, failed);
        hook.render = render;
        return rInner.openPlaybackStream(device, Render, Failed, &hook);
    }

private:
    struct Hook {
        void* context;
        AudioStreamFailedCallback failed;
        AudioCaptureCallback capture = nullptr;
        AudioRenderCallback render = nullptr;
    };
    Hook& newHook(void* context, AudioStreamFailedCallback failed) {
        mHooks.push_back(std::make_unique<Hook>(Hook{context, failed}));
        return *mHooks.back();
    }
    static void Capture(void* hook, const float* const* channels, uint32_t count, uint32_t frames) {
        ++gRealTimeCallbacks;
        roomfit::test::SetRealTimeScope(true);
        static_cast<Hook*>(hook)->capture(static_cast<Hook*>(hook)->context, channels, count, frames);
        roomfit::test::SetRealTimeScope(false);
    }
    static void Render(void* hook, float* const* channels, uint32_t count, uint32_t frames) {
        ++gRealTimeCallbacks;
        roomfit::test::SetRealTimeScope(true);
        static_cast<Hook*>(hook)->render(static_cast<Hook*>(hook)->context, channels, count, frames);
        roomfit::test::SetRealTimeScope(false);
    }
    static void Failed(void* hook) { static_cast<Hook*>(hook)->failed(static_cast<Hook*>(hook)->context); }

    AudioSystem& rInner;
    std::vector<std::unique_ptr<Hook>> mHooks; // every stream's, for the life of the system
};

class EngineLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        roomfit::test::EnsureQtApplication();
        roomfit::test::ResetRealTimeAllocations();
        system.setSpeed(kSpeed);
        VirtualDeviceSpec spec;
        spec.name = "Speakers";
        spec.outputChannelNames = {"Left", "Right"};
        speakers = system.addDevice(spec);
        spec = {};
        spec.name = "Mic";
        spec.inputChannelNames = {"Microphone"};
        mic = system.addDevice(spec);
        ASSERT_TRUE(system.setRoom(VirtualRoom::Demo(speakers, mic, 48000.0)));
        engine = std::make_unique<Engine>(&window, &texts, marked);
        engine->setRecordingTimerSeconds(Engine::kRecordingSeconds / kSpeed);
        engine->setupAfterLaunch();
        left = engine->currentOutputDevice()->channels()[0].get();
    }
    void TearDown() override { engine.reset(); }

    // Waits until the device lists have caught up with the backend, and
    // checks that each device is listed once in each direction it has.
    void expectListsMatchBackend() {
        std::multiset<AudioDeviceID> outputs, inputs;
        for (AudioDeviceID id : system.devices().value_or(std::vector<AudioDeviceID>{})) {
            const auto info = system.deviceInfo(id);
            if (info && info->outputStreams > 0)
                outputs.insert(id);
            if (info && info->inputStreams > 0)
                inputs.insert(id);
        }
        const auto listed = [](const MacDeviceList& list) {
            std::multiset<AudioDeviceID> ids;
            for (const auto& device : list)
                ids.insert(device->deviceID());
            return ids;
        };
        const bool caughtUp = RunEventsUntil(
            [&] {
                return listed(engine->outputDevices()) == outputs && listed(engine->inputDevices()) == inputs;
            },
            10000);
        EXPECT_TRUE(caughtUp) << "outputs " << engine->outputDevices().size() << " of " << outputs.size()
                              << ", inputs " << engine->inputDevices().size() << " of " << inputs.size();
    }

    // 1,000 devices come and go in bursts of 25 (inputs, outputs and both),
    // half of each burst leaving again at once; all are gone at the end.
    void hotPlugStorm() {
        std::mt19937 random(20);
        std::vector<AudioDeviceID> plugged;
        for (int burst = 0; burst < 40; ++burst) {
            for (int i = 0; i < 25; ++i) {
                VirtualDeviceSpec spec;
                spec.name = "Storm " + std::to_string(burst) + "." + std::to_string(i);
                if (i % 3 != 0)
                    spec.outputChannelNames = {"L", "R"};
                if (i % 3 != 1)
                    spec.inputChannelNames = {"In"};
                plugged.push_back(system.addDevice(spec));
                ++mStormPlugged;
            }
            std::shuffle(plugged.begin(), plugged.end(), random);
            for (int i = 0; i < 12; ++i) {
                ASSERT_TRUE(system.removeDevice(plugged.back()));
                plugged.pop_back();
            }
            RunEventsFor(burst % 4 == 0 ? 20 : 0);
            if (burst % 10 == 9)
                expectListsMatchBackend();
        }
        for (AudioDeviceID id : plugged)
            ASSERT_TRUE(system.removeDevice(id));
        expectListsMatchBackend();
    }

    int mStormPlugged = 0; // devices the storm has added so far

    size_t count(const std::string& message) const {
        return size_t(std::count(window.messages.begin(), window.messages.end(), message));
    }

    VirtualAudioSystem system;
    MarkedAudioSystem marked{system};
    AudioDeviceID speakers = 0;
    AudioDeviceID mic = 0;
    MainWindowStandIn window;
    const StringTable texts = StringTable::ForLanguage(kLanguageEnglish);
    std::unique_ptr<Engine> engine;
    MacChannel* left = nullptr;
    roomfit::test::TempDir dir;
};

TEST_F(EngineLoadTest, HotPlugStormDuringAMeasurementLeavesItWhole) {
    MacChannel* microphone = engine->currentInputDevice()->channels()[0].get();
    left->addMeasurement();
    ASSERT_NO_FATAL_FAILURE(roomfit::test::StartRecording(*engine, window, left, microphone));
    // A slow build may go on with the storm into the calculation: say how much fell into the recording.
    int pluggedWhileRecording = -1;
    window.onNote = [&](const std::string& message) {
        if (message == "RecordingEnded")
            pluggedWhileRecording = mStormPlugged;
    };

    ASSERT_NO_FATAL_FAILURE(hotPlugStorm());
    ASSERT_TRUE(RunEventsUntil(
        [&] { return window.has("CalculationEnded") || window.has("CalculationFailed"); }, 120000));
    EXPECT_EQ(count("RecordingEnded"), 1u);
    EXPECT_EQ(count("CalculationEnded"), 1u);
    RecordProperty("DevicesPluggedWhileRecording", pluggedWhileRecording < 0 ? 1000 : pluggedWhileRecording);
    std::printf("storm: %d of 1000 devices plugged while the recording ran\n",
                pluggedWhileRecording < 0 ? 1000 : pluggedWhileRecording);
    EXPECT_EQ(engine->recordingDropouts(), 0u);
    EXPECT_EQ(count("CurrentOutputDeviceRemoved") + count("CurrentInputDeviceRemoved"), 0u);
    EXPECT_EQ(engine->currentOutputDevice()->deviceID(), speakers);

    // Now the devices measured with go: each removal is reported once.
    ASSERT_TRUE(system.removeDevice(speakers));
    ASSERT_TRUE(system.removeDevice(mic));
    expectListsMatchBackend();
    EXPECT_EQ(count("CurrentOutputDeviceRemoved"), 1u);
    EXPECT_EQ(count("CurrentInputDeviceRemoved"), 1u);
    EXPECT_EQ(engine->currentOutputDevice(), nullptr);
    EXPECT_EQ(engine->currentInputDevice(), nullptr);
    EXPECT_EQ(roomfit::test::RealTimeAllocations(), 0);
}

TEST_F(EngineLoadTest, HotPlugStormWhileAFilePlaysThroughItsFilters) {
    ASSERT_NO_FATAL_FAILURE(roomfit::test::MeasureThroughPlainRoom(*left));
    // Long enough to outlast the storm: it must be playing when the storm ends.
    const std::string tone = roomfit::test::MakeToneFile(dir.file("tone.mp3"), 44100, 2, kStormToneSeconds);
    engine->setUserFilePath(tone);
    engine->filterPlayback(true);
    engine->playUserSound();
    ASSERT_TRUE(RunEventsUntil([&] { return window.has("PlayingStarted"); }));

    ASSERT_NO_FATAL_FAILURE(hotPlugStorm());
    EXPECT_TRUE(engine->isPlayingUserSound());
    EXPECT_EQ(engine->userFilePlayer()->dropouts(), 0u);
    EXPECT_EQ(count("PlayingStopped"), 0u);

    // The device it plays on goes in the middle of a burst of others.
    VirtualDeviceSpec spec;
    spec.name = "Late";
    spec.outputChannelNames = {"L", "R"};
    const AudioDeviceID late = system.addDevice(spec);
    ASSERT_TRUE(system.removeDevice(speakers));
    expectListsMatchBackend();
    EXPECT_EQ(count("CurrentOutputDeviceRemoved"), 1u);
    EXPECT_EQ(count("PlayingStopped"), 1u);
    EXPECT_FALSE(engine->isPlayingUserSound());
    ASSERT_NE(engine->currentOutputDevice(), nullptr);
    EXPECT_EQ(engine->currentOutputDevice()->deviceID(), late);
    EXPECT_EQ(roomfit::test::RealTimeAllocations(), 0);
}

double EnvironmentNumber(const char* name, double fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::atof(text) : fallback;
}

TEST_F(EngineLoadTest, SoakWithFiltersRoutingVolumeAndFilterSetsChanging) {
    const double seconds = EnvironmentNumber("ROOMFIT_SOAK_SECONDS", 30.0);
    const double speed = EnvironmentNumber("ROOMFIT_SOAK_SPEED", kSpeed);
    const double warmUp = std::min(60.0, seconds / 3.0); // in-use bytes settle, then must stay
    system.setSpeed(speed);
    ASSERT_NO_FATAL_FAILURE(roomfit::test::MeasureThroughPlainRoom(*left));
    const std::string tone = roomfit::test::MakeToneFile(dir.file("tone.wav"), 44100, 2, 60.0);
    // The player tells the system log, when a playback ends, how often the
    // decoded audio was not ready in time (ours) and how often the sound
    // server ran out (the virtual clock running late on a busy machine).
    std::mutex logMutex;
    unsigned long long underruns = 0, serverRanOut = 0;
    SetSystemLogObserver([&](const std::string& line) {
        std::lock_guard<std::mutex> lock(logMutex);
        unsigned long long count = 0;
        if (std::sscanf(line.c_str(), "Player - %llu output cycles found no decoded audio ready", &count) ==
            1)
            underruns += count;
        else if (std::sscanf(line.c_str(), "Player - the sound server ran out of audio %llu times", &count) ==
                 1)
            serverRanOut += count;
    });
    engine->filterPlayback(true);
    engine->setUserFilePath(tone); // and it plays

    // Device time drives every change, as a listener's clicks would at 1x.
    const auto deviceSeconds = [&] { return double(system.processedFrames(speakers)) / 48000.0; };
    const double start = deviceSeconds();
    std::mt19937 random(7);
    bool filtersOn = true;
    int plays = 1, filterSets = 0, switches = 0;
    std::vector<double> ownFilter(4096);
    long warmBytes = -1, peakBytes = 0;
    double next100 = 0.1, next250 = 0.25, next1000 = 1.0;

    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = deviceSeconds() - start;
        if (!engine->isPlayingUserSound()) {
            engine->playUserSound();
            ++plays;
        }
        for (; now >= next100; next100 += 0.1, ++switches)
            engine->filterPlayback(filtersOn = !filtersOn);
        for (; now >= next250; next250 += 0.25) {
            const int32_t routings[][2] = {{0, 1}, {1, 0}, {0, 0}, {1, -1}};
            engine->setUserFilePlayerMatrix(routings[random() % 4]);
            engine->setOutputVolume(float(random() % 101) / 100.0f);
        }
        for (; now >= next1000; next1000 += 1.0) {
            // A filter set of our own: a decaying random response each second.
            std::normal_distribution<double> noise(0.0, 1.0);
            for (size_t n = 0; n < ownFilter.size(); ++n)
                ownFilter[n] = (n == 0 ? 4194304.0 : 0.0) +
                               4194304.0 * 0.05 * noise(random) * std::exp(-double(n) / 200.0);
            const double* taps[] = {ownFilter.data(), ownFilter.data()};
            const uint32_t lengths[] = {4096, 4096};
            const uint32_t rates[] = {48000, 48000};
            engine->userFilePlayer()->setFilters(taps, lengths, rates, 2);
            ++filterSets;
            const long inUse = long(mallinfo2().uordblks);
            if (now >= warmUp && warmBytes < 0)
                warmBytes = inUse;
            if (warmBytes >= 0)
                peakBytes = std::max(peakBytes, inUse);
        }
    });
    tick.start(std::max(1, int(25.0 / speed)));
    QElapsedTimer wall;
    wall.start();
    ASSERT_TRUE(RunEventsUntil([&] { return deviceSeconds() - start >= seconds; },
                               int(seconds / speed * 4000) + 30000));
    tick.stop();
    engine->stopUserSound();
    RunEventsUntil([&] { return !engine->isPlayingUserSound(); });
    SetSystemLogObserver({});

    std::printf("soak: %.0f s of device time in %.1f s, %d plays, %d filter sets, %d filter switches, "
                "%llu underruns, server ran out %llu times, %d allocations on the audio thread, in-use bytes "
                "%ld after %.0f s, peak %ld "
                "(+%ld), virtual clock late %.2f s\n",
                seconds, double(wall.elapsed()) / 1000.0, plays, filterSets, switches, underruns,
                serverRanOut, roomfit::test::RealTimeAllocations(), warmBytes, warmUp, peakBytes,
                peakBytes - warmBytes, system.skippedSeconds());
    EXPECT_GT(gRealTimeCallbacks.load(), 0);
    EXPECT_EQ(underruns, 0u);
    EXPECT_EQ(roomfit::test::RealTimeAllocations(), 0);
    // Qt's event queue and the filter hand-overs come and go; a leak per
    // change (40 a second) would pass this within seconds.
    EXPECT_LT(peakBytes - warmBytes, 1L << 20);
}

} // namespace
