#pragma once

#include "audio/MacChannel.h"
#include "audio/platform/AudioDevice.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The name of a four-character transport code: "USB", "Built-In", ...; an
// unknown code gives its own four characters.
std::string TransportTypeAsString(uint32_t transportType);

// One audio device in one direction, with one channel object per channel of
// that direction. A device with inputs and outputs has two of these. Device
// errors never escape: each accessor returns its error value. Main thread only.
class MacDevice {
public:
    // initWithDeviceID:section: — section is the input flag: 1 input, 0 output.
    MacDevice(AudioSystem& audioSystem, AudioDeviceID deviceID, int section);
    MacDevice(const MacDevice&) = delete;
    MacDevice& operator=(const MacDevice&) = delete;

    AudioDeviceID deviceID() const { return mID; }
    void setDeviceID(AudioDeviceID deviceID) { mID = deviceID; }
    const std::string& name() const { return mName; }
    std::optional<std::string> uid() const; // read anew; nullopt on error
    const std::vector<std::unique_ptr<MacChannel>>& channels() const { return mChannels; }
    int section() const { return mSection; } // 1 input, 2 output

    bool supportsSection(int section) const; // input flag; false on error
    double nominalSampleRate() const;        // 0 on error
    double actualSampleRate() const;         // 0 on error
    bool isValidSampleRate(float sampleRate) const;
    int setSampleRate(float sampleRate);       // 0 success, 1 error
    uint32_t ioBufferSize() const;             // frames; 0 on error
    std::string transportTypeAsString() const; // "" on error

    // The device-layer handle, for the streams of the recorder and the players.
    const AudioDevice& audioDevice() const { return mCADevice; }

private:
    AudioDevice mCADevice;
    AudioDeviceID mID;
    std::string mName; // read once at creation
    std::string mUID;  // read once at creation
    std::vector<std::unique_ptr<MacChannel>> mChannels;
    int mSection; // 1 input, 2 output
};
