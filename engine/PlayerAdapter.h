/*
 * Puts a Player behind the EnginePlayer interface. Each override forwards to the one Player the
 * adapter owns, and the adapter keeps no state of its own.
 */
#pragma once

#include "audio/Player.h"
#include "engine/EnginePlayer.h"

// The Engine's players on real devices: the Player behind the operations the
// Engine drives.
class PlayerAdapter : public EnginePlayer {
public:
    // The observer and the filter manager are handed to the Player at construction; the adapter
    // does not keep them itself.
    PlayerAdapter(PlayerObserver* engine, FilterManager* filter) : mPlayer(engine, filter) {}

    void setDevice(MacDevice* device) override { mPlayer.setDevice(device); }
    void setType(int type) override { mPlayer.setPlayerType(type); }
    void setFilePath(const std::string& path) override { mPlayer.setFilePath(path); }
    std::string filePath() const override { return mPlayer.filePath(); }
    void play() override { mPlayer.play(); }
    void stop() override { mPlayer.stop(); }
    bool isPlaying() const override { return mPlayer.isPlaying(); }
    void rememberFilePosition() override { mPlayer.rememberFilePosition(); }
    // The position is passed unchanged to the Player's user-file seek.
    void seekToPosition(double position) override { mPlayer.seekUserFileToPosition(position); }

    void setMatrix(const int32_t* matrix) override { mPlayer.setMatrix(matrix); }
    int32_t leftChannelID() const override { return mPlayer.leftChannelID(); }
    int32_t rightChannelID() const override { return mPlayer.rightChannelID(); }
    void setMasterVolume(float volume) override { mPlayer.setMasterVolume(volume); }
    void setBalance(float balance) override { mPlayer.setBalance(balance); }
    void setFilters(const double* const* filters, const uint32_t* filterLengths, const uint32_t* sampleRates,
                    uint32_t filterCount) override {
        // The unsigned count is passed on as an int.
        mPlayer.setFilters(filters, filterLengths, sampleRates, int(filterCount));
    }

    float outputMeter() const override { return mPlayer.outputMeter(); }
    uint64_t dropouts() const override { return mPlayer.dropouts(); }
    uint64_t currentPacket() const override { return mPlayer.currentPacket(); }
    const FileInfoStruct* fileInfo() const override { return mPlayer.fileInfo(); }

private:
    // Held by value, so it lives and dies with the adapter.
    Player mPlayer;
};
