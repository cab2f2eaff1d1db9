/*
 * Helpers for audio player tests. They record observer messages, write float WAV files byte by
 * byte, make tone files with ffmpeg through the shell, measure a tone's typical amplitude, and
 * capture an input device into buffers allocated up front. MonitorRecorder opens a capture stream
 * with its static Capture function and itself as context. The callback copies frames and then
 * publishes the new count with a release store. frames() reads that count with an acquire load, so
 * channel() only reads samples that have already been published.
 */
#include "tests/audio/PlayerTestSupport.h"

#include "tests/audio/AudioTestSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <span>

namespace roomfit::test {

// True if "ended" appears anywhere in messages, whatever its position or how often.
bool PlayerEngineStandIn::ended() const {
    return std::find(messages.begin(), messages.end(), "ended") != messages.end();
}

namespace {

// Writes the value little-endian, lowest byte first; 16 becomes 10 00 00 00.
void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}
void PutTag(std::vector<uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

} // namespace

void WriteFloatWav(const std::string& path, int sampleRate, const std::vector<std::vector<float>>& channels) {
    const auto channelCount = uint16_t(channels.size());
    const auto frames = uint32_t(channels.front().size());
    const uint32_t dataSize = frames * channelCount * 4;
    std::vector<uint8_t> out;
    PutTag(out, "RIFF");
    // The RIFF size counts everything after this field: 4 for "WAVE", 8 for the fmt header, 16 for
    // the fmt body, 8 for the data header, plus the data. Two channels of 100 frames give dataSize
    // 800 and a field of 836.
    Put32(out, 4 + 8 + 16 + 8 + dataSize);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, 16);
    Put16(out, 3); // IEEE float
    Put16(out, channelCount);
    Put32(out, uint32_t(sampleRate));
    // Byte rate and then block align; at 48000 Hz stereo these are 384000 and 8.
    Put32(out, uint32_t(sampleRate) * channelCount * 4);
    Put16(out, uint16_t(channelCount * 4));
    Put16(out, 32);
    PutTag(out, "data");
    Put32(out, dataSize);
    // Little-endian floats, as this machine stores them.
    std::vector<float> interleaved(size_t(frames) * channelCount);
    // Interleaves frame by frame, so channel c of frame n lands at n * channelCount + c.
    for (uint32_t n = 0; n < frames; ++n)
        for (uint16_t c = 0; c < channelCount; ++c)
            interleaved[size_t(n) * channelCount + c] = channels[c][n];
    const auto* bytes = reinterpret_cast<const uint8_t*>(interleaved.data());
    out.insert(out.end(), bytes, bytes + dataSize);
    FILE* file = std::fopen(path.c_str(), "wb");
    // On failure ASSERT_NE returns from this function, so nothing is written.
    ASSERT_NE(file, nullptr) << path;
    EXPECT_EQ(std::fwrite(out.data(), 1, out.size(), file), out.size());
    std::fclose(file);
}

void RunQuietly(const std::string& command) {
    // All output is discarded; a nonzero exit status fails the test and prints the command.
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

std::string MakeToneFile(const std::string& path, int sampleRate, int channels, double seconds,
                         const std::string& codecArguments) {
    // In aevalsrc, '|' separates the expressions of successive channels, so only the stereo case
    // has a second channel.
    const std::string expression =
        channels == 1 ? "0.5*sin(2*PI*1000*t)" : "0.5*sin(2*PI*1000*t)|0.25*sin(2*PI*1500*t)";
    RunQuietly("ffmpeg -nostdin -y -f lavfi -i 'aevalsrc=" + expression + ":s=" + std::to_string(sampleRate) +
               ":d=" + std::to_string(seconds) + "' " + codecArguments + " '" + path + "'");
    return path;
}

double TypicalToneAmplitude(const std::vector<float>& samples, double frequency, double sampleRate) {
    // Splits the samples into 50 ms segments (2400 frames at 48000 Hz) and drops a trailing
    // partial segment. It then takes the middle element after nth_element, which is the upper
    // middle when the count is even; with 5 segments this is index 2.
    const auto segment = size_t(0.05 * sampleRate);
    std::vector<double> amplitudes;
    for (size_t at = 0; at + segment <= samples.size(); at += segment)
        amplitudes.push_back(ToneAmplitude(std::span(samples).subspan(at, segment), frequency, sampleRate));
    // Fewer samples than one segment give 0.
    if (amplitudes.empty())
        return 0.0;
    std::nth_element(amplitudes.begin(), amplitudes.begin() + long(amplitudes.size() / 2), amplitudes.end());
    return amplitudes[amplitudes.size() / 2];
}

// If opening fails, mStream stays null and no buffers exist, so start() returns false. Otherwise
// each channel holds seconds * sampleRate frames.
MonitorRecorder::MonitorRecorder(AudioSystem& system, AudioDeviceID device, double seconds) {
    mStream = system.openCaptureStream(device, Capture, nullptr, this);
    if (!mStream)
        return;
    mSampleRate = mStream->format().sampleRate;
    mChannels.assign(mStream->format().channelCount, std::vector<float>(size_t(seconds * mSampleRate)));
}

void MonitorRecorder::stop() {
    if (mStream)
        mStream->stop();
}

void MonitorRecorder::Capture(void* context, const float* const* channels, uint32_t channelCount,
                              uint32_t frameCount) {
    auto* self = static_cast<MonitorRecorder*>(context);
    // A relaxed load is enough here because only this callback writes mFrames. Frames beyond the
    // remaining room, and channels beyond those allocated, are dropped.
    const size_t at = self->mFrames.load(std::memory_order_relaxed);
    const size_t room = self->mChannels.empty() ? 0 : self->mChannels.front().size() - at;
    const size_t taken = std::min<size_t>(frameCount, room);
    for (uint32_t c = 0; c < channelCount && c < self->mChannels.size(); ++c)
        std::copy(channels[c], channels[c] + taken, self->mChannels[c].begin() + long(at));
    // The release store makes the copied samples visible before the new count.
    self->mFrames.store(at + taken, std::memory_order_release);
}

std::vector<float> MonitorRecorder::channel(size_t index, size_t first, size_t count) const {
    // End is clamped to the frames recorded: with 1000 recorded, first 900 and count 200 return
    // 100 values. An unknown channel or a start at or past the end gives an empty vector.
    const size_t end = std::min(first + count, frames());
    if (index >= mChannels.size() || first >= end)
        return {};
    return {mChannels[index].begin() + long(first), mChannels[index].begin() + long(end)};
}

} // namespace roomfit::test
