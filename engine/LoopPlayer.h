#pragma once

#include "audio/platform/AudioStream.h"
#include "engine/EnginePlayer.h"

#include <QObject>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// A plain player for the Engine until the full player takes its place: it
// loops the first two channels of a WAV file, unfiltered, on the two routed
// output channels of its device, scaled by the master volume. Start and end
// are reported through the callbacks, later on the main thread's event loop
// (as a player whose end comes from its audio side).
class LoopPlayer : public EnginePlayer {
public:
    LoopPlayer(std::function<void()> started, std::function<void()> ended);
    ~LoopPlayer() override;

    void setDevice(MacDevice* device) override;
    void setType(int type) override { mType = type; }
    void setFilePath(const std::string& path) override { mFilePath = path; }
    std::string filePath() const override { return mFilePath; }
    void play() override;
    void stop() override;
    bool isPlaying() const override { return mStream != nullptr; }
    void rememberFilePosition() override;

    void setMatrix(const int32_t* matrix) override;
    int32_t leftChannelID() const override { return mMatrix[0].load(); }
    int32_t rightChannelID() const override { return mMatrix[1].load(); }
    void setMasterVolume(float volume) override { mMasterVolume.store(volume); }
    void setFilters(const double* const*, const uint32_t*, const uint32_t*, uint32_t) override {}

    uint64_t currentPacket() const override { return isPlaying() ? mPosition.load() : 0; }
    double packetsPerSecond() const override { return mSampleRate; }
    double overallDurationInSeconds() const override;

    // The render callback (audio thread).
    void render(float* const* channels, uint32_t channelCount, uint32_t frameCount);

private:
    MacDevice* rDevice = nullptr;
    int mType = 0;
    std::string mFilePath;
    std::array<std::vector<float>, 2> mSignal; // the file's first two channels (the second may be empty)
    double mSampleRate = 0.0;
    std::array<std::atomic<int32_t>, 2> mMatrix{};
    std::atomic<float> mMasterVolume{1.0f};
    std::atomic<uint64_t> mPosition{0};
    uint64_t mResumePosition = 0;
    std::unique_ptr<AudioStream> mStream; // set while playing
    std::function<void()> mStarted;
    std::function<void()> mEnded;
    QObject mReportContext; // queues the reports; gone with the player
};
