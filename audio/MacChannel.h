#pragma once

#include "audio/platform/AudioDevice.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class MacMeasurement;

// A display colour as 0xAARRGGBB (the layout of Qt's QRgb).
using ChannelColor = uint32_t;

// One channel of a device in one direction, with its measurements (oldest
// first), display colour and visibility. Main thread only.
class MacChannel {
public:
    // initWithID:device:section: — channel number (1-based) of the device in
    // the direction given by section (1 input, 2 output); the name comes from the device.
    MacChannel(uint32_t ID, const AudioDevice& device, int section);
    ~MacChannel();
    MacChannel(const MacChannel&) = delete;
    MacChannel& operator=(const MacChannel&) = delete;

    uint32_t channelID() const { return mID; }
    void setChannelID(uint32_t ID) { mID = ID; }
    uint32_t device() const { return mDevice; }
    int section() const { return mSection; }
    const std::string& name() const { return mName; }

    const std::vector<std::unique_ptr<MacMeasurement>>& measurements() const { return mMeasurements; }
    bool visible() const { return mVisible; }
    void setVisible(bool visible) { mVisible = visible; }
    std::optional<ChannelColor> color() const { return mColor; }
    void setColor(std::optional<ChannelColor> color) { mColor = color; }
    float volume() const { return mVolume; }
    void setVolume(float volume) { mVolume = volume; }

    void addMeasurement();
    void removeLastMeasurement(); // nothing when there is none
    void reset();                 // all measurements go, one new one comes
    MacMeasurement* lastMeasurement() const;
    MacMeasurement* currentMeasurement() const;
    // Whether measurement is one of this channel's (the measurement itself
    // does not know its channel).
    bool holdsMeasurement(const MacMeasurement* measurement) const;

    // Hands the recording to the newest measurement; nothing without one.
    void calculateFilterForRecording(std::span<float> recording);

private:
    float mVolume = 0.0f;
    uint32_t mID;     // 1-based channel number
    uint32_t mDevice; // identifier of the owning device
    std::string mName;
    int mSection;                                               // 1 input, 2 output
    std::vector<std::unique_ptr<MacMeasurement>> mMeasurements; // oldest first
    bool mVisible = true;
    std::optional<ChannelColor> mColor;
};
