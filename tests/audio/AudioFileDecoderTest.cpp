/*
 * Builds test files on the spot with sox and ffmpeg, then drives AudioFileDecoder through open,
 * start at a packet with or without looping, and render in blocks of interleaved stereo float
 * frames until render returns fewer than asked. Tones are checked per channel by a single-bin DFT,
 * ramps sample by sample across loop points and seeks, and broken files by open failing, render
 * giving zeros, and truncated files ending. Every test needs sox and ffmpeg on the PATH, since
 * RunQuietly asserts that each command exits 0.
 */
#include "audio/AudioFileDecoder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

using roomfit::test::TempDir;
using roomfit::test::WriteFileBytes;

namespace {

// Amplitude of the frequency f in channel ch of interleaved stereo audio,
// over a whole number of cycles from frame start (a single-bin DFT).
double ToneAmplitude(const std::vector<float>& stereo, int ch, double f, size_t start, size_t frames) {
    // Only whole cycles are summed, so no partial cycle leaks into the bin: 1000 Hz over 1000
    // frames gives 20.83 cycles, floored to 20, so 960 frames.
    const double cycles = std::floor(f * double(frames) / 48000.0);
    frames = size_t(cycles * 48000.0 / f);
    std::complex<double> sum;
    for (size_t n = 0; n < frames; ++n)
        sum += double(stereo[2 * (start + n) + size_t(ch)]) *
               std::polar(1.0, -2.0 * std::numbers::pi * f * double(n) / 48000.0);
    // A real sinusoid of amplitude A sums to A·N/2 in its bin, so 2|sum|/N returns A.
    return 2.0 * std::abs(sum) / double(frames);
}

// Stops at the first short block; the guard caps a decoder that never returns short at 10000
// blocks (about 20.5 million frames). The returned vector holds two floats per counted frame.
std::vector<float> DecodeAll(AudioFileDecoder& decoder, size_t* audioFrames) {
    std::vector<float> all;
    std::vector<float> block(2 * 2048);
    *audioFrames = 0;
    for (int guard = 0; guard < 10000; ++guard) {
        const size_t got = decoder.render(block.data(), 2048);
        *audioFrames += got;
        // Only the 2·got floats render filled in this call are kept; the rest of the block is left
        // over.
        all.insert(all.end(), block.begin(), block.begin() + long(2 * got));
        if (got < 2048)
            break;
    }
    return all;
}

// The redirect keeps the tools' chatter out of the test log; a failed assertion here returns only
// from this helper, so the caller carries on.
void RunQuietly(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// A 2-second file with 1000 Hz at amplitude 0.5 in the first channel and,
// for stereo, 1500 Hz at 0.25 in the second.
std::string MakeToneFile(const TempDir& dir, const std::string& name, int rate, int channels,
                         const std::string& ffmpegArgs) {
    const std::string wav = dir.file("source-" + name + ".wav");
    const std::string synth =
        channels == 1 ? "synth 2 sine 1000 vol 0.5" : "synth 2 sine 1000 sine 1500 remix 1v0.5 2v0.25";
    RunQuietly("sox -V1 -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -n -b 24 '" +
               wav + "' " + synth);
    const std::string out = dir.file(name);
    // Empty ffmpegArgs leaves the codec to ffmpeg's choice for the output's extension.
    RunQuietly("ffmpeg -nostdin -y -i '" + wav + "' " + ffmpegArgs + " '" + out + "'");
    return out;
}

} // namespace

TEST(AudioFileDecoder, DecodesEveryCommonFormatToFortyEightKilohertzStereo) {
    struct Case {
        const char* name;
        int rate;
        int channels;
        const char* args;
        const char* format;
        double toleranceDb;
    };
    // Lossy cases are the ones with a tolerance above 0.1 dB; they also get 3000 frames of slack
    // on the length instead of 64.
    const Case cases[] = {
        {"s16.wav", 48000, 2, "-c:a pcm_s16le", "PCM", 0.05},
        {"s24.wav", 44100, 1, "-c:a pcm_s24le", "PCM", 0.05},
        {"f32.wav", 44100, 2, "-c:a pcm_f32le", "PCM", 0.05},
        {"tone.aiff", 48000, 1, "", "PCM", 0.05},
        {"tone.flac", 44100, 2, "", "-", 0.05},
        {"tone.mp3", 44100, 2, "-b:a 192k", "MP3", 0.5},
        {"tone.m4a", 48000, 1, "-c:a aac -b:a 128k", "AAC", 0.5},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = MakeToneFile(dir, c.name, c.rate, c.channels, c.args);
        AudioFileDecoder decoder;
        ASSERT_TRUE(decoder.open(path)) << decoder.error();
        // The file's own rate is reported, while the expected 96000 frames for 2 s show that
        // render delivers 48 kHz even for 44.1 kHz files.
        EXPECT_EQ(decoder.sampleRate(), c.rate);
        EXPECT_EQ(decoder.channels(), uint32_t(c.channels));
        EXPECT_EQ(decoder.formatText(), c.format);
        EXPECT_NEAR(decoder.durationSeconds(), 2.0, 0.06);
        EXPECT_GT(decoder.packetCount(), 0);
        ASSERT_TRUE(decoder.start(0, false));

        size_t frames = 0;
        const std::vector<float> audio = DecodeAll(decoder, &frames);
        EXPECT_TRUE(decoder.reachedEnd());
        // 2 s × 48000 = 96000 frames.
        EXPECT_NEAR(double(frames), 96000.0, c.toleranceDb > 0.1 ? 3000.0 : 64.0);
        EXPECT_GT(decoder.currentPacket(), 0);

        const auto dB = [](double a) { return 20.0 * std::log10(a); };
        // Measured from frame 12000 (0.25 s in) over one second, 1000 whole cycles; dB(0.5) ≈
        // −6.02.
        EXPECT_NEAR(dB(ToneAmplitude(audio, 0, 1000, 12000, 48000)), dB(0.5), c.toleranceDb);
        if (c.channels == 2) {
            EXPECT_NEAR(dB(ToneAmplitude(audio, 1, 1500, 12000, 48000)), dB(0.25), c.toleranceDb);
            // No more than 0.001 of the first channel's tone may leak into the second.
            EXPECT_LT(ToneAmplitude(audio, 1, 1000, 12000, 48000), 0.001);
        } else {
            // A mono file arrives in channel 0 only.
            EXPECT_EQ(ToneAmplitude(audio, 1, 1000, 12000, 48000), 0.0);
        }
    }
}

TEST(AudioFileDecoder, LoopsWithoutAGap) {
    TempDir dir;
    // 10000 frames of a ramp: any gap or repeat at the loop point breaks the pattern.
    const std::string path = dir.file("ramp.wav");
    // 10000s means 10000 samples, and 48000 / 4.8 Hz = 10000, so the file holds exactly one ramp.
    RunQuietly("sox -V1 -r 48000 -c 1 -n -b 24 '" + path + "' synth 10000s saw 4.8 vol 0.9");
    AudioFileDecoder reference;
    ASSERT_TRUE(reference.open(path) && reference.start(0, false));
    size_t frames = 0;
    const std::vector<float> once = DecodeAll(reference, &frames);
    ASSERT_EQ(frames, 10000u);

    AudioFileDecoder looping;
    ASSERT_TRUE(looping.open(path) && looping.start(0, true));
    std::vector<float> block(2 * 2048);
    // 20 × 2048 = 40960 frames crosses the loop point four times; frame n must equal frame n mod
    // 10000 of the single pass.
    for (size_t b = 0; b < 20; ++b) {
        ASSERT_EQ(looping.render(block.data(), 2048), 2048u);
        for (size_t i = 0; i < 2048; ++i)
            ASSERT_EQ(block[2 * i], once[2 * ((b * 2048 + i) % 10000)]) << "frame " << b * 2048 + i;
    }
    EXPECT_FALSE(looping.reachedEnd());
}

TEST(AudioFileDecoder, SeeksToAFractionAndRestartsAtAPacket) {
    TempDir dir;
    const std::string path = dir.file("ramp.wav");
    // A 0.25 Hz saw over 4 s is one ramp, so a sample's value tells its time; at 2 s it crosses
    // zero.
    RunQuietly("sox -V1 -r 48000 -c 1 -n -b 16 '" + path + "' synth 4 saw 0.25 vol 0.9");
    AudioFileDecoder decoder;
    ASSERT_TRUE(decoder.open(path) && decoder.start(0, false));
    std::vector<float> block(2 * 2048);
    ASSERT_TRUE(decoder.seekToFraction(0.5));
    const int64_t packet = decoder.currentPacket();
    EXPECT_NEAR(double(packet), 0.5 * double(decoder.packetCount()), 1.0);
    decoder.render(block.data(), 2048);
    // A 0.25 Hz saw over 4 s: its value tells the time; half-way it is near zero.
    EXPECT_NEAR(block[0], 0.0, 0.05);

    // Restarting at a remembered packet lands on the same audio.
    AudioFileDecoder again;
    // A fresh decoder started at the remembered packet must give an identical block, so seeking
    // and starting land on the same packet boundary.
    ASSERT_TRUE(again.open(path) && again.start(packet, false));
    std::vector<float> block2(2 * 2048);
    again.render(block2.data(), 2048);
    EXPECT_EQ(block, block2);
}

TEST(AudioFileDecoder, BadFilesFailToOpenOrEndCleanly) {
    TempDir dir;
    EXPECT_FALSE(AudioFileDecoder().open(dir.file("missing.wav")));
    WriteFileBytes(dir.file("empty.wav"), {});
    WriteFileBytes(dir.file("text.mp3"), std::vector<unsigned char>(5000, 'x'));
    for (const char* name : {"empty.wav", "text.mp3"}) {
        AudioFileDecoder decoder;
        EXPECT_FALSE(decoder.open(dir.file(name))) << name;
        EXPECT_FALSE(decoder.error().empty());
        // Prefilled with 1.0 so that a zeroed block shows render clears its output even when it
        // returns no frames.
        std::vector<float> block(2 * 16, 1.0f);
        EXPECT_EQ(decoder.render(block.data(), 16), 0u);
        EXPECT_EQ(block, std::vector<float>(32, 0.0f));
    }

    // A truncated MP3 decodes what it has and ends; a looping one too, without spinning.
    const std::string mp3 = MakeToneFile(dir, "cut.mp3", 44100, 2, "-b:a 128k");
    // A third of the file is about 0.67 s, roughly 32000 frames at 48 kHz, above the 20000
    // required.
    std::filesystem::resize_file(mp3, std::filesystem::file_size(mp3) / 3);
    // For the looping decoder, the test only requires DecodeAll to return.
    for (bool loop : {false, true}) {
        AudioFileDecoder decoder;
        ASSERT_TRUE(decoder.open(mp3));
        ASSERT_TRUE(decoder.start(0, loop));
        size_t frames = 0;
        DecodeAll(decoder, &frames);
        if (!loop) {
            EXPECT_TRUE(decoder.reachedEnd());
            EXPECT_GT(frames, 20000u);
        }
    }
}
