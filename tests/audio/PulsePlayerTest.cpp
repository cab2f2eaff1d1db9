// The player on the private server of scripts/with-pulseaudio, heard through
// the monitors of its null sinks "Speakers" (stereo, 48000 Hz) and "Octo"
// (8 channels, 44100 Hz). The sinks store 16-bit samples.
#include "audio/MacDeviceHandler.h"
#include "audio/Player.h"
#include "audio/platform/pulse/PulseAudioSystem.h"
#include "control/FilterManager.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/audio/PlayerTestSupport.h"
#include "tests/audio/PulseDevicesTest.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <span>
#include <thread>

namespace {

using roomfit::test::LogCapture;
using roomfit::test::MakeToneFile;
using roomfit::test::MonitorRecorder;
using roomfit::test::PlayerEngineStandIn;
using roomfit::test::RunEventsFor;
using roomfit::test::RunEventsUntil;
using roomfit::test::ToneAmplitude;
using roomfit::test::TypicalToneAmplitude;

// One step of a 16-bit sample on the -1 to 1 scale. It serves as the tolerance for sample-exact
// comparisons.
constexpr double kLsb = 1.0 / 32768.0; // of the sinks' 16-bit samples

// Amplitude ratio in dB: 0.5 gives -6.02 and 0.25 gives -12.04.
double Db(double amplitude) {
    return 20.0 * std::log10(amplitude);
}

class PulsePlayerTest : public roomfit::test::PulseDevicesTest {
protected:
    // Returns a configured player that has not started. Its reports go to engine.
    std::unique_ptr<Player> makePlayer(int32_t type, MacDevice* device, const std::string& path) {
        auto player = std::make_unique<Player>(&engine, nullptr);
        player->setPlayerType(type);
        player->setDevice(device);
        player->setFilePath(path);
        return player;
    }

    // Frames of the monitor from seconds after frame `from`, for seconds.
    static std::vector<float> window(const MonitorRecorder& monitor, size_t channel, size_t from,
                                     double after, double seconds) {
        // Seconds become frame counts at the monitor's rate. At 48000 Hz, after 0.25 and seconds
        // 0.35 read 16800 frames starting 12000 frames past from.
        return monitor.channel(channel, from + size_t(after * monitor.sampleRate()),
                               size_t(seconds * monitor.sampleRate()));
    }

    // A recording of the monitor that has begun to deliver: an idle null sink
    // hands its monitor the first block only after up to two seconds.
    std::unique_ptr<MonitorRecorder> listen(const MacDevice* monitor, double seconds) {
        // EXPECT rather than ASSERT, so the recorder is still returned to the caller after a
        // failed start or wait.
        auto recorder = std::make_unique<MonitorRecorder>(*system, monitor->deviceID(), seconds);
        EXPECT_TRUE(recorder->start());
        EXPECT_TRUE(RunEventsUntil([&] { return recorder->frames() > 0; }, 5000));
        return recorder;
    }

    static void waitForFrames(const MonitorRecorder& monitor, size_t frames) {
        // The wait allows up to 10000, well beyond the frames the tests ask for.
        ASSERT_TRUE(RunEventsUntil([&] { return monitor.frames() >= frames; }, 10000));
    }

    PlayerEngineStandIn engine;
    roomfit::test::TempDir dir;
};

TEST_F(PulsePlayerTest, RoutingAndMasterVolumeApplyWhilePlaying) {
    const std::string path = MakeToneFile(dir.file("tone.wav"), 48000, 2, 2.5);
    const auto recorder = listen(speakersMonitor, 6.0);
    MonitorRecorder& monitor = *recorder;
    auto player = makePlayer(Player::kUserFilePlayer, speakers, path);
    // Entry i is the output for file channel i, and -1 sends it nowhere. Here the left channel
    // goes to output 1 and the right is dropped.
    const int32_t rightOnly[] = {1, -1};
    player->setMatrix(rightOnly);
    player->play();
    ASSERT_TRUE(player->isPlaying());

    // Each setting holds for 0.6 s; its effect is judged after 0.2 s.
    const size_t first = monitor.frames();
    // 28800 frames is 0.6 s at 48000 Hz. The next setting is applied only after that many frames
    // have reached the monitor.
    waitForFrames(monitor, first + 28800);
    const int32_t bothOnLeft[] = {0, 0};
    player->setMatrix(bothOnLeft);
    const size_t second = monitor.frames();
    waitForFrames(monitor, second + 28800);
    player->setMasterVolume(0.5f);
    const size_t third = monitor.frames();
    waitForFrames(monitor, third + 28800);
    player->stop();
    monitor.stop();
    ASSERT_TRUE(RunEventsUntil([&] { return engine.ended(); }));

    // Each window runs from 0.25 s (or 0.2 s) for 0.35 s, so it ends before the 0.6 s hold does
    // and lies after the change has reached the monitor.
    const auto out0 = window(monitor, 0, first, 0.25, 0.35), out1 = window(monitor, 1, first, 0.25, 0.35);
    EXPECT_NEAR(TypicalToneAmplitude(out1, 1000.0, 48000.0), 0.5, 0.002) << "the left channel on output 1";
    EXPECT_LT(ToneAmplitude(out1, 1500.0, 48000.0), 0.001) << "the right channel nowhere";
    EXPECT_LT(ToneAmplitude(out0, 1000.0, 48000.0), 0.001);
    EXPECT_LT(ToneAmplitude(out0, 1500.0, 48000.0), 0.001);

    const auto sum0 = window(monitor, 0, second, 0.2, 0.35), sum1 = window(monitor, 1, second, 0.2, 0.35);
    EXPECT_NEAR(TypicalToneAmplitude(sum0, 1000.0, 48000.0), 0.5, 0.002)
        << "both channels summed on output 0";
    EXPECT_NEAR(TypicalToneAmplitude(sum0, 1500.0, 48000.0), 0.25, 0.002);
    EXPECT_LT(ToneAmplitude(sum1, 1000.0, 48000.0), 0.001);
    EXPECT_LT(ToneAmplitude(sum1, 1500.0, 48000.0), 0.001);

    const auto half = window(monitor, 0, third, 0.2, 0.35);
    // Master volume 0.5 should lower the level by 20·log10(0.5) = -6.02 dB relative to the same
    // output before.
    EXPECT_NEAR(Db(TypicalToneAmplitude(half, 1000.0, 48000.0)) -
                    Db(TypicalToneAmplitude(sum0, 1000.0, 48000.0)),
                -6.02, 0.05);
}

TEST_F(PulsePlayerTest, ADeviceAt44100HzHearsTheToneOnItsRoutedOutputOnly) {
    const std::string path = MakeToneFile(dir.file("mono.flac"), 44100, 1, 2.0);
    const auto recorder = listen(octoMonitor, 4.0);
    MonitorRecorder& monitor = *recorder;
    ASSERT_EQ(monitor.sampleRate(), 44100.0);
    auto player = makePlayer(Player::kUserFilePlayer, octo, path);
    // The mono file goes to output 2, Octo's third channel, and nowhere else.
    const int32_t matrix[] = {2, -1};
    player->setMatrix(matrix);
    player->play();
    const size_t start = monitor.frames();
    // 70000 frames is about 1.59 s at 44100 Hz, enough for the windows from 0.3 s to 1.5 s below.
    waitForFrames(monitor, start + 70000);
    player->stop();
    monitor.stop();
    ASSERT_TRUE(RunEventsUntil([&] { return engine.ended(); }));

    for (size_t c = 0; c < 8; ++c) {
        const auto heard = window(monitor, c, start, 0.3, 1.2);
        if (c == 2)
            EXPECT_NEAR(TypicalToneAmplitude(heard, 1000.0, 44100.0), 0.5, 0.003);
        else
            EXPECT_LT(ToneAmplitude(heard, 1000.0, 44100.0), 0.001) << "output " << c;
    }
}

TEST_F(PulsePlayerTest, TestSignalRepeatsEvery16384SamplesAcrossTheEndOfTheFile) {
    const std::string path = std::string(ROOMFIT_SOURCE_DIR) + "/resources/ts.wav";
    const auto recorder = listen(speakersMonitor, 4.0);
    MonitorRecorder& monitor = *recorder;
    auto player = makePlayer(Player::kTestSignalPlayer, speakers, path);
    const int32_t measured[] = {0, -1};
    player->setMatrix(measured);
    player->play();
    // Seeking to 0.95 of the file puts the end of the file inside the window judged below.
    player->seekUserFileToPosition(0.95); // the loop point comes about 0.27 s later
    const size_t seeked = monitor.frames();
    waitForFrames(monitor, seeked + 48000);
    player->stop();
    monitor.stop();
    ASSERT_TRUE(RunEventsUntil([&] { return !player->isPlaying(); }));

    // 0.15 s to 1 s after the seek, across the end of the file.
    const auto heard = window(monitor, 0, seeked, 0.15, 0.85);
    // 0.85 s at 48000 Hz gives 40800 frames.
    ASSERT_GT(heard.size(), 40000u);
    double power = 0.0, worst = 0.0, offByOne = 0.0;
    // The loop starts at 16385 so that heard[n - 16385] stays in range.
    for (size_t n = 16385; n < heard.size(); ++n) {
        power += double(heard[n]) * heard[n];
        // worst compares each sample with the one a whole period earlier. It must stay within one
        // 16-bit step, including across the loop point.
        worst = std::max(worst, std::abs(double(heard[n]) - heard[n - 16384]));
        // A lag of 16385 must differ by more than 1% of the signal's power. Otherwise a slowly
        // changing signal could pass the period check at any nearby lag.
        offByOne += std::pow(double(heard[n]) - heard[n - 16385], 2);
    }
    EXPECT_GT(power, 1.0) << "the sweep is heard";
    EXPECT_LE(worst, kLsb) << "periodic with 16384 samples, without a gap at the loop";
    EXPECT_GT(offByOne, 0.01 * power) << "and with no other period near it";
}

TEST_F(PulsePlayerTest, UserFilesAreHeardToTheirEnd) {
    FilterManager filters;
    filters.loadFlatFilters();
    // The flat filter's gain at this tap. The expected peak below is the file's 0.5 scaled by it.
    const double flatGain = FilterManager::kFlatFilterTap / 4194304.0;
    const auto recorder = listen(speakersMonitor, 8.0);
    MonitorRecorder& monitor = *recorder;
    // Two lengths are played one after the other through fresh players into the same monitor. from
    // marks where each one starts.
    for (const double seconds : {0.3, 1.2}) {
        SCOPED_TRACE(testing::Message() << seconds << " s");
        LogCapture log;
        engine.messages.clear();
        const std::string path = MakeToneFile(dir.file("tone.wav"), 48000, 1, seconds);
        const size_t from = monitor.frames();
        auto player = makePlayer(Player::kUserFilePlayer, speakers, path);
        const double* taps[] = {filters.get48FlatFilter(), filters.get48FlatFilter()};
        const uint32_t lengths[] = {4096, 4096};
        const uint32_t rates[] = {48000, 48000};
        player->setFilters(taps, lengths, rates, 2);
        player->play();
        ASSERT_TRUE(RunEventsUntil([&] { return engine.ended(); }, 10000));
        // Lets any late message arrive, so the exact list below would catch an extra one.
        RunEventsFor(100);
        EXPECT_EQ(engine.messages, (std::vector<std::string>{"started", "ended"}));
        EXPECT_FALSE(log.hasLineStartingWith("Player - ")) << "no failure, no underrun";

        const auto heard = monitor.channel(0, from, monitor.frames() - from);
        size_t first = heard.size(), last = 0;
        float peak = 0.0f;
        // first and last are the earliest and latest samples above 0.25. For the 0.3 s file, last
        // - first must be 14400 ± 96 samples, which is two periods of 1000 Hz at 48000 Hz.
        for (size_t n = 0; n < heard.size(); ++n)
            if (std::abs(heard[n]) > 0.25f) {
                first = std::min(first, n);
                last = n;
                peak = std::max(peak, std::abs(heard[n]));
            }
        ASSERT_LT(first, last) << "the tone is heard";
        // Threshold crossings lie within one period (48 samples) of each end.
        EXPECT_NEAR(double(last - first), seconds * 48000.0, 96.0) << "every frame of the file";
        EXPECT_NEAR(peak, 0.5 * flatGain, 0.002);
        // Sample-for-sample equality, so the mono file reaches both outputs identically.
        EXPECT_EQ(monitor.channel(1, from, heard.size()), heard) << "mono on both outputs";
    }
}

TEST_F(PulsePlayerTest, CliPlaysAFileWithRoutingAndVolume) {
    const std::string path = MakeToneFile(dir.file("tone.wav"), 44100, 1, 1.0, "-c:a pcm_f32le");
    const auto recorder = listen(speakersMonitor, 5.0);
    MonitorRecorder& monitor = *recorder;
    const std::string command = std::string(ROOMFIT_BINARY_DIR) + "/bin/roomfit-cli play '" + path +
                                "' --output-device Speakers --channels 2,- --volume 0.5 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    size_t read;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, read);
    const int status = pclose(pipe);
    monitor.stop();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    // The tool's output must contain the text "/ 0:01" somewhere.
    EXPECT_NE(output.find("/ 0:01"), std::string::npos) << output;

    const auto right = monitor.channel(1, 0, monitor.frames());
    const auto left = monitor.channel(0, 0, monitor.frames());
    // The tone's onset is the first right-channel sample above 0.1.
    size_t first = right.size();
    for (size_t n = 0; n < right.size() && first == right.size(); ++n)
        if (std::abs(right[n]) > 0.1f)
            first = n;
    ASSERT_LT(first + 24000, right.size());
    // Frames 4800 to 24000 after the onset, which is 0.1 s to 0.5 s at the monitor's 48000 Hz.
    // This is why the analysis uses 48000 Hz although the file is at 44100 Hz.
    const std::vector<float> tone(right.begin() + long(first) + 4800, right.begin() + long(first) + 24000);
    const std::vector<float> silent(left.begin() + long(first) + 4800, left.begin() + long(first) + 24000);
    // Half the level, plus the flat filter's 0.042 dB.
    EXPECT_NEAR(Db(TypicalToneAmplitude(tone, 1000.0, 48000.0)), Db(0.25) + 0.042, 0.02);
    EXPECT_LT(ToneAmplitude(silent, 1000.0, 48000.0), 0.001);
}

} // namespace
