// The player against devices the test pulls itself (PullAudioSystem): every
// output sample can be compared with what the file and the filters make of it.
#include "audio/Player.h"
#include "core/SampleScales.h"
#include "core/WavFileIo.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/audio/PlayerTestSupport.h"
#include "tests/audio/PullAudioSystem.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <span>
#include <thread>

namespace {

using roomfit::test::LogCapture;
using roomfit::test::MakeToneFile;
using roomfit::test::PlayerEngineStandIn;
using roomfit::test::PullAudioSystem;
using roomfit::test::RunEventsUntil;
using roomfit::test::TempDir;
using roomfit::test::ToneAmplitude;
using roomfit::test::WriteFloatWav;

// The user-file player's output lags its input by one filter block; the test-signal player has no
// such lag, as the loop test checks.
constexpr size_t kLatency = Player::kBlockFrames; // of the user-file player's filter

// Distinct, exactly representable values: the sample tells its frame.
std::vector<float> Ramp(size_t frames, float step) {
    std::vector<float> ramp(frames);
    for (size_t n = 0; n < frames; ++n)
        ramp[n] = float(n + 1) * step;
    return ramp;
}

// A filter of 4096 taps, all zero but one.
std::vector<double> Impulse(size_t at, double tap) {
    std::vector<double> taps(4096, 0.0);
    // at must be below 4096.
    taps[at] = tap;
    return taps;
}

void SetFilters(Player& player, const std::vector<double>& left, const std::vector<double>& right) {
    const double* taps[] = {left.data(), right.data()};
    const uint32_t lengths[] = {uint32_t(left.size()), uint32_t(right.size())};
    // Both filters are declared at 48 kHz, the rate of every ramp file and device in these tests.
    const uint32_t rates[] = {48000, 48000};
    player.setFilters(taps, lengths, rates, 2);
}

class PlayerTest : public ::testing::Test {
protected:
    // The player and the helpers that run events need a Qt application before any player is made.
    void SetUp() override { roomfit::test::EnsureQtApplication(); }

    MacDevice* addDevice(uint32_t channels, double rate = 48000.0, uint32_t block = 512) {
        // Numbering the name by the device count gives each device in a test a distinct name.
        const AudioDeviceID id =
            system.addOutputDevice("Out" + std::to_string(devices.size()), channels, rate, block);
        // unique_ptr keeps each MacDevice at a fixed address while the vector grows, so the raw
        // pointers handed to players stay valid until the fixture goes.
        devices.push_back(std::make_unique<MacDevice>(system, id, 0));
        return devices.back().get();
    }

    std::unique_ptr<Player> makePlayer(int32_t type, MacDevice* device, const std::string& path) {
        auto player = std::make_unique<Player>(&engine, nullptr);
        // The type is set before the device and the path, in the same order every test uses.
        player->setPlayerType(type);
        player->setDevice(device);
        player->setFilePath(path);
        return player;
    }

    // Pulls the device block by block, never ahead of the refill worker (so
    // that no cycle runs short), while the stream runs, at most frames.
    void pull(Player& player, const MacDevice& device, size_t frames) {
        // A refill that never finishes fails the test after 60 s instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (size_t pulled = 0; pulled < frames;) {
            while (player.isRefillPending()) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the refill does not finish";
                std::this_thread::yield();
            }
            // A false pull means the stream no longer runs, for example after the player reached
            // the end.
            if (!system.pull(device.deviceID(), 1))
                return;
            // Counted in whole device buffers, so a pull may overshoot frames by up to one block.
            pulled += device.ioBufferSize();
            // Delivers the player's queued events, such as its teardown at the end, on this thread
            // between pulls.
            QCoreApplication::processEvents();
        }
    }

    // Plays until the player has torn its playback down.
    void playToTheEnd(Player& player, const MacDevice& device, size_t maxFrames = 10'000'000) {
        pull(player, device, maxFrames);
        // The player's flag and the device stream must both be down, so the teardown has finished
        // and not merely begun.
        ASSERT_TRUE(
            RunEventsUntil([&] { return !player.isPlaying() && !system.isRunning(device.deviceID()); }));
    }

    const std::vector<float>& played(const MacDevice& device, size_t channel) {
        return system.played(device.deviceID())[channel];
    }

    // Members are destroyed in reverse order, so the devices, the players' engine and the folder
    // all go before the system.
    PullAudioSystem system; // first: outlives every stream
    std::vector<std::unique_ptr<MacDevice>> devices;
    PlayerEngineStandIn engine;
    TempDir dir;
};

// Expects out[m] = gain * in[m - delay] for every m, zero outside.
void ExpectDelayedCopy(const std::vector<float>& out, const std::vector<float>& in, size_t delay, float gain,
                       float tolerance = 0.0f) {
    ASSERT_GE(out.size(), delay + in.size());
    for (size_t m = 0; m < out.size(); ++m) {
        // Frames past delay + in.size() must be zero too, so trailing noise fails. For example,
        // with delay 3 and in {a, b}, out must be {0, 0, 0, g·a, g·b, 0, ...}.
        const float expected = m >= delay && m - delay < in.size() ? gain * in[m - delay] : 0.0f;
        ASSERT_NEAR(out[m], expected, tolerance) << "frame " << m;
    }
}

TEST_F(PlayerTest, UserFileIsPlayedToItsLastFrameDelayedByOneBlock) {
    // Files shorter than the two primed buffers, and longer ones that need
    // refills, at device block sizes that do and do not divide a buffer.
    const struct {
        size_t frames;
        uint32_t block;
    } cases[] = {{1000, 512}, {40000, 441}, {100000, 4096}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, blocks of " << c.block);
        LogCapture log;
        engine.messages.clear();
        const std::vector<float> left = Ramp(c.frames, 1.0f / 1048576),
                                 right = Ramp(c.frames, -0.5f / 1048576);
        const std::string path = dir.file("ramp" + std::to_string(c.frames) + ".wav");
        WriteFloatWav(path, 48000, {left, right});
        MacDevice* device = addDevice(2, 48000.0, c.block);
        auto player = makePlayer(Player::kUserFilePlayer, device, path);

        player->play();
        ASSERT_TRUE(player->isPlaying());
        // "started" arrives as soon as play returns, and "ended" only after the teardown.
        EXPECT_EQ(engine.messages, std::vector<std::string>{"started"});
        playToTheEnd(*player, *device);

        EXPECT_EQ(engine.messages, (std::vector<std::string>{"started", "ended"}));
        ExpectDelayedCopy(played(*device, 0), left, kLatency, 1.0f);
        ExpectDelayedCopy(played(*device, 1), right, kLatency, 1.0f);
        // Exactly one stream start: the refills never restart the output.
        EXPECT_EQ(system.startedStreams(device->deviceID()), 1);
        EXPECT_EQ(player->currentPacket(), 0u);
        EXPECT_FALSE(log.hasLineStartingWith("Player - ")) << "no underrun, no failure";
    }
}

TEST_F(PlayerTest, FiltersAreHeardAfterOneBlockWithTheirTail) {
    const size_t frames = 30000;
    const std::vector<float> left = Ramp(frames, 1.0f / 1048576), right = Ramp(frames, -1.0f / 1048576);
    const std::string path = dir.file("ramp.wav");
    WriteFloatWav(path, 48000, {left, right});
    MacDevice* device = addDevice(2);
    auto player = makePlayer(Player::kUserFilePlayer, device, path);
    // A pure delay of 100 frames on the left, -6 dB on the right.
    const double gainTap = std::trunc(kFilterScaleUnity * std::pow(10.0, -6.0 / 20.0));
    SetFilters(*player, Impulse(100, kFilterScaleUnity), Impulse(0, gainTap));

    player->play();
    playToTheEnd(*player, *device);

    // The impulse at tap 100 adds 100 frames to the block of latency. The tolerance allows for the
    // filter's arithmetic.
    ExpectDelayedCopy(played(*device, 0), left, kLatency + 100, 1.0f, 2e-6f);
    ExpectDelayedCopy(played(*device, 1), right, kLatency, float(gainTap / kFilterScaleUnity), 2e-6f);
    const double ratio = played(*device, 1)[kLatency + 20000] / right[20000];
    // Frame 20000 lies well inside the file, away from the start and the end.
    EXPECT_NEAR(20.0 * std::log10(ratio), -6.0, 0.001);
}

TEST_F(PlayerTest, SwitchingFiltersWhilePlayingCostsOneSilentBlockAndNothingElse) {
    const size_t frames = 120000;
    const std::vector<float> signal = Ramp(frames, 1.0f / 1048576);
    const std::string path = dir.file("ramp.wav");
    WriteFloatWav(path, 48000, {signal, signal});
    MacDevice* device = addDevice(2);
    auto player = makePlayer(Player::kUserFilePlayer, device, path);
    SetFilters(*player, Impulse(0, kFilterScaleUnity), Impulse(0, kFilterScaleUnity));

    player->play();
    // The switch happens after 40000 frames have been pulled.
    pull(*player, *device, 40000);
    SetFilters(*player, Impulse(0, kFilterScaleUnity / 2), Impulse(0, kFilterScaleUnity / 2));
    playToTheEnd(*player, *device);

    // Before the switch the signal at unity, then one block of silence in
    // place of one block of the signal, then the signal at half level.
    const std::vector<float>& out = played(*device, 0);
    ASSERT_GE(out.size(), kLatency + frames);
    size_t gapStart = 0;
    for (size_t m = kLatency; m < kLatency + frames; ++m)
        if (out[m] == 0.0f) {
            gapStart = m;
            break;
        }
    // Frames already buffered ahead of the pull may still carry the old filter, so the gap may
    // come up to two overhead buffers before frame 40000, and no earlier.
    ASSERT_GT(gapStart, 40000u - 2 * Player::kOverheadBufferFrames) << "the switch came at the next block";
    // The new filter takes effect only at a filter-block boundary.
    EXPECT_EQ(gapStart % Player::kBlockFrames, 0u);
    for (size_t m = kLatency; m < kLatency + frames; ++m) {
        const float x = signal[m - kLatency];
        // Unity before the gap, one block of silence, then half level.
        const float expected = m < gapStart ? x : m < gapStart + Player::kBlockFrames ? 0.0f : 0.5f * x;
        ASSERT_NEAR(out[m], expected, 2e-6f) << "frame " << m;
    }
}

TEST_F(PlayerTest, RoutesDecodedChannelsWithMasterVolume) {
    const size_t frames = 5000;
    const std::vector<float> left = Ramp(frames, 1.0f / 1048576), right = Ramp(frames, -0.25f / 1048576);
    const std::string path = dir.file("ramp.wav");
    WriteFloatWav(path, 48000, {left, right});
    const struct {
        int32_t matrix[2];
        float master;
        float gains[4][2]; // per output: gain of the left and of the right channel
    } cases[] = {
        {{1, -1}, 1.0f, {{0, 0}, {1, 0}, {0, 0}, {0, 0}}},
        {{0, 0}, 1.0f, {{1, 1}, {0, 0}, {0, 0}, {0, 0}}},
        {{3, 2}, 0.5f, {{0, 0}, {0, 0}, {0, 0.5f}, {0.5f, 0}}},
        {{-2, -2}, 1.0f, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        {{0, 7}, 1.0f, {{1, 0}, {0, 0}, {0, 0}, {0, 0}}}, // beyond the device: not heard
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.matrix[0] << "," << c.matrix[1] << " master " << c.master);
        MacDevice* device = addDevice(4);
        auto player = makePlayer(Player::kUserFilePlayer, device, path);
        player->setMatrix(c.matrix); // while stopped: applied by the start
        player->setMasterVolume(c.master);
        EXPECT_EQ(player->leftChannelID(), c.matrix[0]);
        EXPECT_EQ(player->rightChannelID(), c.matrix[1]);
        player->play();
        playToTheEnd(*player, *device);
        for (size_t o = 0; o < 4; ++o) {
            const std::vector<float>& out = played(*device, o);
            ASSERT_GE(out.size(), kLatency + frames);
            for (size_t n = 0; n < frames; ++n)
                ASSERT_NEAR(out[kLatency + n], c.gains[o][0] * left[n] + c.gains[o][1] * right[n], 1e-9f)
                    << "output " << o << " frame " << n;
        }
    }
    Player player(&engine, nullptr);
    // The matrix of case 2 ({3, 2}) is set before the device, and setting the device replaces it.
    player.setMatrix(cases[2].matrix);
    player.setDevice(devices.front().get());
    EXPECT_EQ(player.leftChannelID(), 0) << "a new device routes to its first two outputs";
    EXPECT_EQ(player.rightChannelID(), 1);
}

TEST_F(PlayerTest, MonoFileOnBothChannelsForUserFilesAndLoopedOnChannelZeroForTheTestSignal) {
    const size_t frames = 7000;
    const std::vector<float> mono = Ramp(frames, 1.0f / 1048576);
    const std::string path = dir.file("mono.wav");
    WriteFloatWav(path, 48000, {mono});

    MacDevice* speakers = addDevice(2);
    auto user = makePlayer(Player::kUserFilePlayer, speakers, path);
    user->play();
    playToTheEnd(*user, *speakers);
    ExpectDelayedCopy(played(*speakers, 0), mono, kLatency, 1.0f);
    // A mono file is duplicated on both outputs, each with the user player's block of latency.
    ExpectDelayedCopy(played(*speakers, 1), mono, kLatency, 1.0f);

    engine.messages.clear();
    MacDevice* measured = addDevice(2);
    auto testSignal = makePlayer(Player::kTestSignalPlayer, measured, path);
    testSignal->play();
    // Five file lengths cross four loop points.
    pull(*testSignal, *measured, 5 * frames);
    EXPECT_TRUE(testSignal->isPlaying()) << "the test signal never ends by itself";
    testSignal->stop();
    ASSERT_TRUE(RunEventsUntil([&] { return !system.isRunning(measured->deviceID()); }));
    EXPECT_TRUE(engine.messages.empty()) << "the test-signal player tells the Engine nothing";
    const std::vector<float>& out = played(*measured, 0);
    ASSERT_GE(out.size(), 5 * frames);
    for (size_t m = 0; m < 5 * frames; ++m)
        ASSERT_EQ(out[m], mono[m % frames]) << "unfiltered, no latency, no gap at the loop: frame " << m;
    // Decoded channel 1 of the test signal stays silent on output 1.
    for (float sample : played(*measured, 1))
        ASSERT_EQ(sample, 0.0f);
}

TEST_F(PlayerTest, TestSignalLoopsTheSweepWithItsPeriod) {
    const std::string path = std::string(ROOMFIT_SOURCE_DIR) + "/resources/ts.wav";
    WavChannel sweep;
    std::string error;
    ASSERT_TRUE(ReadWavChannel(path, 0, 1 << 20, sweep, error)) << error;
    // 16 periods of 16384 samples, 262144 in all.
    ASSERT_EQ(sweep.samples.size(), 16u * 16384u);

    MacDevice* device = addDevice(2, 48000.0, 256);
    auto player = makePlayer(Player::kTestSignalPlayer, device, path);
    // The sweep goes to output 1 only; -1 leaves the second decoded channel unrouted, which is why
    // output 0 must stay silent below.
    const int32_t measured[] = {1, -1};
    player->setMatrix(measured);
    player->play();
    // One whole pass plus three periods, so the check crosses the file's loop point.
    const size_t frames = sweep.samples.size() + 3 * 16384;
    pull(*player, *device, frames);
    player->stop();
    ASSERT_TRUE(RunEventsUntil([&] { return !system.isRunning(device->deviceID()); }));

    const std::vector<float>& out = played(*device, 1);
    ASSERT_GE(out.size(), frames);
    for (size_t m = 0; m < frames; ++m) {
        ASSERT_EQ(out[m], sweep.samples[m % sweep.samples.size()]) << "frame " << m;
        if (m >= 16384) {
            // Each frame equals the one a period earlier, which also holds across the loop point.
            ASSERT_EQ(out[m], out[m - 16384]) << "frame " << m;
        }
    }
    for (size_t m = 0; m < frames; ++m)
        ASSERT_EQ(played(*device, 0)[m], 0.0f);
}

TEST_F(PlayerTest, EveryCommonFormatKeepsItsToneAndLevel) {
    const struct {
        const char* name;
        int rate;
        int channels;
        const char* codec;
        double toleranceDb; // lossy encoders move a pure tone's level by tenths of a dB
    } cases[] = {
        {"s16.wav", 44100, 2, "-c:a pcm_s16le", 0.01},
        {"s24.wav", 48000, 1, "-c:a pcm_s24le", 0.01},
        {"f32.wav", 44100, 1, "-c:a pcm_f32le", 0.01},
        {"tone.aiff", 48000, 2, "", 0.01},
        {"tone.flac", 44100, 1, "", 0.01},
        {"tone.mp3", 44100, 2, "-b:a 192k", 0.5},
        {"tone.m4a", 48000, 1, "-c:a aac -b:a 128k", 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every device runs at 48 kHz, so the 44.1 kHz files are resampled before they are
        // measured.
        const std::string path = MakeToneFile(dir.file(c.name), c.rate, c.channels, 1.0, c.codec);
        MacDevice* device = addDevice(2);
        auto player = makePlayer(Player::kUserFilePlayer, device, path);
        player->play();
        playToTheEnd(*player, *device);

        const auto dB = [](double a) { return 20.0 * std::log10(a); };
        const auto window = [&](size_t channel) {
            // Frames 12000 to 36000 of the 48 kHz output, half a second inside the 1 s tone, away
            // from its start and its end.
            return std::span(played(*device, channel)).subspan(12000, 24000);
        };
        EXPECT_NEAR(dB(ToneAmplitude(window(0), 1000.0, 48000.0)), dB(0.5), c.toleranceDb);
        if (c.channels == 2) {
            EXPECT_NEAR(dB(ToneAmplitude(window(1), 1500.0, 48000.0)), dB(0.25), c.toleranceDb);
            // Less than 0.002 of the left tone may leak into the right output.
            EXPECT_LT(ToneAmplitude(window(1), 1000.0, 48000.0), 0.002);
        } else {
            EXPECT_NEAR(dB(ToneAmplitude(window(1), 1000.0, 48000.0)), dB(0.5), c.toleranceDb)
                << "mono on both";
        }
    }
}

TEST_F(PlayerTest, FilesThatCannotBePlayedEndAsAfterStop) {
    const std::string text = dir.file("notes.wav");
    roomfit::test::WriteFileBytes(text, {'h', 'e', 'l', 'l', 'o', '\n'});
    const std::string empty = dir.file("empty.mp3");
    roomfit::test::WriteFileBytes(empty, {});
    // A header announcing a second of audio, and no audio after it.
    const std::string headerOnly = dir.file("header-only.wav");
    WriteFloatWav(headerOnly, 48000, {std::vector<float>(48000, 0.25f)});
    // 44 bytes keep the header, which still announces 48000 frames, and remove all of the audio.
    std::filesystem::resize_file(headerOnly, 44);
    const std::string mp3 = MakeToneFile(dir.file("tone.mp3"), 44100, 2, 1.0, "-b:a 128k");
    const std::string cutMp3 = dir.file("cut.mp3");
    std::filesystem::copy_file(mp3, cutMp3);
    std::filesystem::resize_file(cutMp3, std::filesystem::file_size(mp3) / 2);
    const std::string cutWav = dir.file("cut.wav");
    WriteFloatWav(cutWav, 48000, {std::vector<float>(48000, 0.25f)});
    // 10000 whole 4-byte mono float frames plus 2 bytes of a partial one.
    std::filesystem::resize_file(cutWav, 44 + 4 * 10000 + 2);

    const struct {
        std::string path;
        bool plays;
    } cases[] = {
        {dir.file("missing.wav"), false},
        {text, false},
        {empty, false},
        {headerOnly, false},
        {"", false},
        {cutMp3, true},
        {cutWav, true}, // truncated: what is there plays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        LogCapture log;
        engine.messages.clear();
        MacDevice* device = addDevice(2);
        auto player = makePlayer(Player::kUserFilePlayer, device, c.path);
        player->play();
        if (c.plays) {
            // A playable file reports "started" at once, like any other file.
            EXPECT_EQ(engine.messages, std::vector<std::string>{"started"});
            playToTheEnd(*player, *device);
            EXPECT_EQ(engine.messages, (std::vector<std::string>{"started", "ended"}));
            continue;
        }
        EXPECT_FALSE(player->isPlaying());
        // The failure is found before an output stream is started.
        EXPECT_EQ(system.startedStreams(device->deviceID()), 0) << "no output is started";
        // "ended" still reaches the engine, through the event loop, as it does after stop.
        ASSERT_TRUE(RunEventsUntil([&] { return engine.ended(); }));
        EXPECT_EQ(engine.messages, std::vector<std::string>{"ended"});
        EXPECT_TRUE(log.hasLineStartingWith("Player - couldn't open file") ||
                    log.hasLineStartingWith("Player - couldn't decode file"));
        EXPECT_EQ(player->currentPacket(), 0u);
        EXPECT_FALSE(player->fileInfo()->mFileIsOpenForReading);
    }
}

TEST_F(PlayerTest, RememberedPositionIsResumedOnce) {
    const size_t frames = 200000;
    const std::vector<float> ramp = Ramp(frames, 1.0f / 1048576);
    const std::string path = dir.file("ramp.wav");
    WriteFloatWav(path, 48000, {ramp});
    MacDevice* device = addDevice(2);
    auto player = makePlayer(Player::kUserFilePlayer, device, path);
    const auto firstFrameHeard = [&] {
        const std::vector<float>& out = played(*device, 0);
        // Reads the first frame after the block of latency and turns its ramp value back into a
        // frame index.
        return size_t(std::lround(out.at(kLatency) * 1048576.0f)) - 1;
    };
    // Where the decoder itself starts when told that packet.
    const auto firstFrameOfPacket = [&](int64_t packet) {
        // A separate decoder shows which frame a packet starts at, since the position is stored in
        // packets and not in frames.
        AudioFileDecoder decoder;
        std::vector<float> block(2);
        EXPECT_TRUE(decoder.open(path) && decoder.start(packet, false));
        decoder.render(block.data(), 1);
        return size_t(std::lround(block[0] * 1048576.0f)) - 1;
    };

    player->play();
    pull(*player, *device, 20000);
    const uint64_t packet = player->currentPacket();
    EXPECT_GT(packet, 0u);
    // The position must be remembered before the stop, which sets currentPacket back to 0.
    player->rememberFilePosition();
    player->stop();
    EXPECT_FALSE(player->isPlaying());
    ASSERT_TRUE(RunEventsUntil([&] { return engine.ended(); }));
    EXPECT_EQ(player->currentPacket(), 0u) << "0 whenever stopped";

    // Clearing the recording puts the new playback's first heard frame at kLatency again.
    system.clearPlayed(device->deviceID());
    player->play();
    pull(*player, *device, 4096);
    EXPECT_EQ(firstFrameHeard(), firstFrameOfPacket(int64_t(packet)));
    EXPECT_GT(firstFrameHeard(), 20000u) << "read ahead of what was heard";
    player->stop();
    ASSERT_TRUE(
        RunEventsUntil([&] { return !player->isPlaying() && !system.isRunning(device->deviceID()); }));

    system.clearPlayed(device->deviceID());
    player->play();
    pull(*player, *device, 4096);
    // The remembered position is used up by one play, so this third play starts at frame 0.
    EXPECT_EQ(firstFrameHeard(), 0u) << "once only";
    player->stop();
    ASSERT_TRUE(RunEventsUntil([&] { return !system.isRunning(device->deviceID()); }));
}

TEST_F(PlayerTest, SeekingMovesPlaybackToTheFraction) {
    const size_t frames = 480000; // 10 s
    const std::vector<float> ramp = Ramp(frames, 1.0f / 1048576);
    const std::string path = dir.file("ramp.wav");
    WriteFloatWav(path, 48000, {ramp});
    MacDevice* device = addDevice(2);
    auto player = makePlayer(Player::kUserFilePlayer, device, path);
    player->seekUserFileToPosition(0.5); // nothing while stopped

    player->play();
    pull(*player, *device, 10000);
    player->seekUserFileToPosition(0.75);
    // Output recorded after this index comes from after the seek.
    const size_t before = played(*device, 0).size();
    pull(*player, *device, 10000);
    const std::vector<float>& out = played(*device, 0);
    // One block of filter latency in silence, then the file from 3/4 of its length on.
    for (size_t m = before; m < before + kLatency; ++m)
        ASSERT_EQ(out[m], 0.0f) << m;
    // The ramp value gives the file frame that playback resumed at.
    const size_t heard = size_t(std::lround(out[before + kLatency] * 1048576.0f)) - 1;
    // Within 2048 frames of 360000, three quarters of the file.
    EXPECT_NEAR(double(heard), 0.75 * frames, 2048.0) << "within a packet";
    for (size_t m = before + kLatency; m < out.size(); ++m)
        ASSERT_EQ(out[m], ramp[heard + m - before - kLatency]) << m;
    // The packet position is at least three quarters of the file's packets, less one.
    EXPECT_GT(player->currentPacket(), uint64_t(0.75 * double(player->fileInfo()->mLengthInPackets)) - 1);

    player->seekUserFileToPosition(1.0); // the last packet: the end follows soon
    // Seeking to 1.0 leaves little to play, so 200000 frames are enough to reach the end.
    playToTheEnd(*player, *device, 200000);
    EXPECT_EQ(engine.messages, (std::vector<std::string>{"started", "ended"}));
}

TEST_F(PlayerTest, FileInformationDescribesTheChosenFile) {
    const std::string mp3 = MakeToneFile(dir.file("tone.mp3"), 44100, 2, 2.0, "-b:a 192k");
    Player player(&engine, nullptr);
    player.setPlayerType(Player::kUserFilePlayer);
    EXPECT_FALSE(player.isFilePathSet());
    player.setFilePath(mp3);
    EXPECT_TRUE(player.isFilePathSet());
    EXPECT_EQ(player.filePath(), mp3);
    const FileInfoStruct& info = *player.fileInfo();
    EXPECT_EQ(info.mPath, mp3);
    EXPECT_EQ(info.mFileFormat, "MP3");
    EXPECT_EQ(info.mSampleRate, 44100.0);
    EXPECT_TRUE(info.mStereo);
    EXPECT_EQ(info.mNumChannels, 2u);
    EXPECT_NEAR(info.mOverallDurationInSeconds, 2.0, 0.06);
    EXPECT_EQ(info.mDurationMinutes, 0u);
    EXPECT_DOUBLE_EQ(info.mDurationSeconds, info.mOverallDurationInSeconds);
    EXPECT_NEAR(double(info.mLengthInPackets), 2.0 * 44100 / 1152, 3.0); // 1152 frames per MP3 frame
    EXPECT_DOUBLE_EQ(info.mPacketsPerSecond, double(info.mLengthInPackets) / info.mOverallDurationInSeconds);
    // The expected bit rate is 192000 / 44100 in integer division, which is 4.
    EXPECT_EQ(info.mBitRate, 192000u / 44100u);
    EXPECT_FALSE(info.mFileIsOpenForReading);

    const std::string wav = dir.file("mono.wav");
    // 61 · 48000 + 24000 frames are 61.5 s, which is 1 minute and 1.5 s.
    WriteFloatWav(wav, 48000, {std::vector<float>(61 * 48000 + 24000, 0.0f)});
    player.setFilePath(wav);
    EXPECT_EQ(info.mFileFormat, "PCM");
    EXPECT_FALSE(info.mStereo);
    EXPECT_EQ(info.mNumChannels, 1u);
    EXPECT_EQ(info.mDurationMinutes, 1u);
    EXPECT_NEAR(info.mDurationSeconds, 1.5, 1e-6);
    EXPECT_EQ(info.mBitRate, 32u);

    MacDevice* device = addDevice(2);
    player.setDevice(device);
    player.play();
    // The file stays open only while playing and closes once the teardown's events have run.
    EXPECT_TRUE(info.mFileIsOpenForReading);
    player.stop();
    ASSERT_TRUE(RunEventsUntil([&] { return engine.ended(); }));
    EXPECT_FALSE(info.mFileIsOpenForReading);

    player.setFilePath(dir.file("missing.mp3"));
    // An unreadable path leaves the information cleared rather than keeping the previous file's
    // values.
    EXPECT_EQ(info.mPath, "");
    EXPECT_EQ(info.mFileFormat, "");
    EXPECT_EQ(info.mLengthInPackets, 0);
}

TEST_F(PlayerTest, LosingTheOutputEndsPlayback) {
    const std::string path = MakeToneFile(dir.file("tone.wav"), 48000, 2, 2.0);
    {
        SCOPED_TRACE("the device goes away while playing");
        LogCapture log;
        MacDevice* device = addDevice(2);
        auto player = makePlayer(Player::kUserFilePlayer, device, path);
        player->play();
        pull(*player, *device, 4096);
        // Unplugging the device while playing must end playback on its own, with the reason
        // logged.
        system.unplug(device->deviceID());
        ASSERT_TRUE(RunEventsUntil([&] { return engine.ended(); }));
        EXPECT_FALSE(player->isPlaying());
        EXPECT_TRUE(log.has("Player - the output stream has ended: its device is gone"));
    }
    {
        SCOPED_TRACE("no device");
        LogCapture log;
        engine.messages.clear();
        // With no device, play still reports "ended" through the event loop, and the failure is
        // logged.
        auto player = makePlayer(Player::kUserFilePlayer, nullptr, path);
        player->play();
        ASSERT_TRUE(RunEventsUntil([&] { return engine.ended(); }));
        EXPECT_EQ(engine.messages, std::vector<std::string>{"ended"});
        EXPECT_TRUE(log.has("Player - couldn't start graph"));
    }
}

// The sweep of a measurement asks for a generous buffer, a listener's file
// for a short one; the times the server ran dry are counted, kept after the
// end and logged with their count, and a new playback counts afresh.
TEST_F(PlayerTest, EachJobAsksForItsBufferAndCountsAndLogsItsInterruptions) {
    const std::string path = MakeToneFile(dir.file("tone.wav"), 48000, 2, 2.0);
    // The test-signal player must ask for the measurement buffer and the user-file player for the
    // listening buffer.
    for (const auto& [type, buffer] : {std::pair{Player::kTestSignalPlayer, kMeasurementBufferSeconds},
                                       std::pair{Player::kUserFilePlayer, kListeningBufferSeconds}}) {
        SCOPED_TRACE(type);
        LogCapture log;
        MacDevice* device = addDevice(2);
        auto player = makePlayer(type, device, path);
        player->play();
        EXPECT_EQ(system.bufferSeconds(device->deviceID()), buffer);
        pull(*player, *device, 4096);
        EXPECT_EQ(player->dropouts(), 0u);
        // Three simulated underruns must be counted exactly.
        system.runDry(device->deviceID(), 3);
        EXPECT_EQ(player->dropouts(), 3u);
        player->stop();
        ASSERT_TRUE(RunEventsUntil([&] { return !system.isRunning(device->deviceID()); }));
        EXPECT_EQ(player->dropouts(), 3u) << "kept after the end";
        EXPECT_TRUE(log.has("Player - the sound server ran out of audio 3 times"));

        player->play();
        // A new playback starts counting from zero.
        EXPECT_EQ(player->dropouts(), 0u);
        player->stop();
        ASSERT_TRUE(RunEventsUntil([&] { return !system.isRunning(device->deviceID()); }));
    }
}

TEST_F(PlayerTest, StopAndPlayBeforeTheTeardownRanStartsOnce) {
    const std::string path = MakeToneFile(dir.file("tone.wav"), 48000, 2, 2.0);
    MacDevice* device = addDevice(2);
    auto player = makePlayer(Player::kUserFilePlayer, device, path);
    player->play();
    player->play(); // already playing: nothing
    player->stop();
    player->play(); // the pending teardown runs first
    EXPECT_TRUE(player->isPlaying());
    // Only "started", "ended", "started": the second play does not add another start.
    EXPECT_EQ(engine.messages, (std::vector<std::string>{"started", "ended", "started"}));
    roomfit::test::RunEventsFor(50);
    EXPECT_TRUE(player->isPlaying()) << "the queued teardown has nothing left to do";
    // Two streams in all, one for each play that was not already playing.
    EXPECT_EQ(system.startedStreams(device->deviceID()), 2);
    player->stop();
    ASSERT_TRUE(
        RunEventsUntil([&] { return !player->isPlaying() && !system.isRunning(device->deviceID()); }));
    EXPECT_EQ(engine.messages.back(), "ended");
}

} // namespace
