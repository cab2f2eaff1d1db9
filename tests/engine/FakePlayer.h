/*
 * Test double for EnginePlayer that keeps whatever the engine hands it in public fields, so a test
 * can inspect them, and reports back only values a test has set. Play and stop just flip a flag.
 * The meter and packet getters read zero unless that flag is set. setDevice puts the channel
 * matrix back to {0, 1}, so a matrix set earlier lasts only until the next device change.
 */
#pragma once

#include "audio/FileInfoStruct.h"
#include "engine/EnginePlayer.h"

#include <array>
#include <vector>

namespace roomfit::test {

// A player that only keeps what the Engine hands it.
class FakePlayer : public EnginePlayer {
public:
    void setDevice(MacDevice* device) override {
        rDevice = device;
        matrix = {0, 1};
    }
    void setType(int value) override { type = value; }
    void setFilePath(const std::string& value) override { path = value; }
    std::string filePath() const override { return path; }
    void play() override { playing = true; }
    void stop() override { playing = false; }
    bool isPlaying() const override { return playing; }
    void rememberFilePosition() override {}
    void seekToPosition(double) override {}
    // Reads exactly two entries, so the caller must pass at least two.
    void setMatrix(const int32_t* value) override { matrix = {value[0], value[1]}; }
    int32_t leftChannelID() const override { return matrix[0]; }
    int32_t rightChannelID() const override { return matrix[1]; }
    void setMasterVolume(float value) override { volume = value; }
    void setBalance(float value) override { balance = value; }
    void setFilters(const double* const* filters, const uint32_t* lengths, const uint32_t* rates,
                    uint32_t count) override {
        // Only the pointers are copied, not the samples behind them, so a test must read the taps
        // before the caller's buffers go away.
        handedFilters.assign(filters, filters + count);
        handedLengths.assign(lengths, lengths + count);
        handedRates.assign(rates, rates + count);
    }
    // Reports silence when stopped even if a test has set meter, just as currentPacket reports
    // packet 0.
    float outputMeter() const override { return playing ? meter : 0.0f; }
    uint64_t dropouts() const override { return sweepDropouts; }
    uint64_t currentPacket() const override { return playing ? packet : 0; }
    const FileInfoStruct* fileInfo() const override { return &info; }

    MacDevice* rDevice = nullptr;
    int type = 0;
    std::string path;
    bool playing = false;
    std::array<int32_t, 2> matrix{0, 1};
    float volume = 1.0f;
    float balance = 0.0f;
    float meter = 0.0f;
    std::vector<const double*> handedFilters;
    std::vector<uint32_t> handedLengths;
    std::vector<uint32_t> handedRates;
    uint64_t packet = 0;
    uint64_t sweepDropouts = 0;
    FileInfoStruct info;
};

} // namespace roomfit::test
