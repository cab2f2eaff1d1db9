#pragma once

#include "audio/PlayerObserver.h"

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

// Runs a shell command quietly; fails the test when it does not succeed.
void RunQuietly(const std::string& command);

// A two-channel tone file made by ffmpeg: 1000 Hz at amplitude 0.5 in the
// first channel and, for stereo, 1500 Hz at 0.25 in the second.
std::string MakeToneFile(const std::string& path, int sampleRate, int channels, double seconds,
                         const std::string& codecArguments = "");

} // namespace roomfit::test
