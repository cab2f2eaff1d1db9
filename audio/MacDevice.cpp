/*
 * Wraps one device-layer AudioDevice for a single direction and turns its failures into fixed
 * error values. The constructor reads the device info once for name, UID and the channel count of
 * the requested direction, and creates one MacChannel per channel, numbered from 1. The accessors
 * call mCADevice.info() again on every call. TransportTypeAsString maps four-character transport
 * codes to display names.
 */
#include "audio/MacDevice.h"

namespace {

AudioDirection DirectionOfInputFlag(int inputFlag) {
    // Only 1 means input; 0 and every other flag mean output.
    return inputFlag == 1 ? AudioDirection::Input : AudioDirection::Output;
}

} // namespace

std::string TransportTypeAsString(uint32_t transportType) {
    static const struct {
        uint32_t code;
        const char* name;
    } kNames[] = {
        {0, "Unknown"},
        {FourCharCode("1394"), "FireWire"},
        {FourCharCode("bltn"), "Built-In"},
        {FourCharCode("blue"), "Bluetooth"},
        {FourCharCode("ntwk"), "Network"},
        {FourCharCode("othr"), "Other"},
        {FourCharCode("pci "), "PCI"},
        {FourCharCode("usb "), "USB"},
        {FourCharCode("virt"), "Virtual"},
        {FourCharCode("wrls"), "Wireless"},
    };
    for (const auto& entry : kNames)
        if (entry.code == transportType)
            return entry.name;
    // Unknown codes are spelled out from the most significant byte down, one character per byte.
    std::string code(4, ' ');
    for (int i = 0; i < 4; ++i)
        code[size_t(i)] = char((transportType >> (24 - 8 * i)) & 0xFF);
    return code;
}

MacDevice::MacDevice(AudioSystem& audioSystem, AudioDeviceID deviceID, int section)
    : mCADevice(audioSystem, deviceID), mID(deviceID), mSection(section == 1 ? 1 : 2) {
    const auto info = mCADevice.info();
    // Without device info the device keeps an empty name and UID and has no channels.
    if (!info)
        return;
    mName = info->name;
    mUID = info->uid;
    // The channel count is the number of names the device reports for that direction.
    const auto count = uint32_t(info->channelNames(DirectionOfInputFlag(section)).size());
    for (uint32_t channel = 1; channel <= count; ++channel)
        mChannels.push_back(std::make_unique<MacChannel>(channel, mCADevice, mSection));
}

std::optional<std::string> MacDevice::uid() const {
    return mCADevice.uid();
}

bool MacDevice::supportsSection(int section) const {
    const auto streams = mCADevice.streamCount(DirectionOfInputFlag(section));
    return streams && *streams > 0;
}

double MacDevice::nominalSampleRate() const {
    const auto info = mCADevice.info();
    return info ? info->nominalSampleRate : 0.0;
}

double MacDevice::actualSampleRate() const {
    const auto info = mCADevice.info();
    return info ? info->actualSampleRate : 0.0;
}

bool MacDevice::isValidSampleRate(float sampleRate) const {
    const auto info = mCADevice.info();
    if (!info)
        return false;
    // Ranges are inclusive, so a fixed rate listed as 44100–44100 accepts exactly 44100.
    for (const AudioSampleRateRange& range : info->availableSampleRates)
        if (sampleRate >= range.minimum && sampleRate <= range.maximum)
            return true;
    return false;
}

int MacDevice::setSampleRate(float sampleRate) {
    return mCADevice.setNominalSampleRate(sampleRate) ? 0 : 1;
}

uint32_t MacDevice::ioBufferSize() const {
    const auto info = mCADevice.info();
    return info ? info->bufferFrameSize : 0;
}

std::string MacDevice::transportTypeAsString() const {
    const auto info = mCADevice.info();
    return info ? TransportTypeAsString(info->transportType) : std::string();
}
