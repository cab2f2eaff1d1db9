#pragma once

#include "audio/PlayerObserver.h"
#include "audio/platform/AudioSystem.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace roomfit::test {

// Stands in for the Engine: records the player's messages in order.
class PlayerEngineStandIn : public PlayerObserver {
public:
    void playingUserFileStarted() override { messages.emplace_back("started"); }
    void playingUserFileEnded() override { messages.emplace_back("ended"); }
    bool ended() const;

    std::vector<std::string> messages;
};

// Writes a 32-bit float WAV file, one vector per channel (all the same length):
// float samples come back from the decoder unchanged.
void WriteFloatWav(const std::string& path, int sampleRate, const std::vector<std::vector<float>>& channels);

// The tone's amplitude in the typical 50 ms of the samples: a cycle the
// server played late (slow sanitizer builds on a busy machine) cannot move it.
double TypicalToneAmplitude(const std::vector<float>& samples, double frequency, double sampleRate);

// Runs a shell command quietly; fails the test when it does not succeed.
void RunQuietly(const std::string& command);

// A two-channel tone file made by ffmpeg: 1000 Hz at amplitude 0.5 in the
// first channel and, for stereo, 1500 Hz at 0.25 in the second.
std::string MakeToneFile(const std::string& path, int sampleRate, int channels, double seconds,
                         const std::string& codecArguments = "");

// Records every channel of an input device (a sink's monitor) into buffers
// sized up front; what does not fit is dropped.
class MonitorRecorder {
public:
    MonitorRecorder(AudioSystem& system, AudioDeviceID device, double seconds);
    bool start() { return mStream && mStream->start(); }
    void stop();
    double sampleRate() const { return mSampleRate; }
    size_t frames() const { return mFrames.load(std::memory_order_acquire); }
    // count frames of channel from frame first (after stop, or of frames already recorded).
    std::vector<float> channel(size_t index, size_t first, size_t count) const;

private:
    static void Capture(void* context, const float* const* channels, uint32_t channelCount,
                        uint32_t frameCount);

    std::vector<std::vector<float>> mChannels;
    std::atomic<size_t> mFrames{0};
    double mSampleRate = 0.0;
    std::unique_ptr<AudioStream> mStream;
};

} // namespace roomfit::test
