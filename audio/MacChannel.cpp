/*
 * Names a channel from its device and owns its measurements, newest at the back. Adding and
 * resetting create measurements named after the channel. currentMeasurement leaves the choice to
 * SelectCurrentMeasurement, while filter calculation always goes to the newest measurement,
 * finished or not.
 */
#include "audio/MacChannel.h"

#include "audio/CurrentMeasurement.h"
#include "control/MacMeasurement.h"

#include <algorithm>
#include <cctype>

namespace {

// True for texts such as "3", "-2" or "0.5" (a decimal number and nothing else).
bool ReadsAsNumber(const std::string& text) {
    size_t i = 0;
    // One leading sign is allowed. A lone sign or a lone point gives false because no digit was
    // seen, and "1.2.3" fails at its second point.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    bool digits = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isdigit(c))
            digits = true;
        else if (c == '.' && !point)
            point = true;
        else
            return false;
    }
    return digits;
}

} // namespace

MacChannel::MacChannel(uint32_t ID, const AudioDevice& device, int section)
    : mID(ID), mDevice(device.deviceID()), mSection(section) {
    // Only 2 means output; any other section value is read as input.
    const auto direction = section == 2 ? AudioDirection::Output : AudioDirection::Input;
    // A missing name falls back to the number, and a numeric name gets a prefix, so channel 3
    // without a name becomes "Channel 3".
    mName = device.channelName(direction, ID).value_or(std::to_string(ID));
    if (ReadsAsNumber(mName))
        mName = "Channel " + mName;
}

MacChannel::~MacChannel() = default;

void MacChannel::addMeasurement() {
    mMeasurements.push_back(std::make_unique<MacMeasurement>(mName));
}

void MacChannel::removeLastMeasurement() {
    if (!mMeasurements.empty())
        mMeasurements.pop_back();
}

void MacChannel::reset() {
    // After a reset the channel holds exactly one, empty measurement.
    mMeasurements.clear();
    addMeasurement();
}

MacMeasurement* MacChannel::lastMeasurement() const {
    return mMeasurements.empty() ? nullptr : mMeasurements.back().get();
}

bool MacChannel::holdsMeasurement(const MacMeasurement* measurement) const {
    return std::any_of(mMeasurements.begin(), mMeasurements.end(),
                       [measurement](const auto& held) { return held.get() == measurement; });
}

MacMeasurement* MacChannel::currentMeasurement() const {
    return SelectCurrentMeasurement(mMeasurements);
}

void MacChannel::calculateFilterForRecording(std::span<float> recording) {
    if (MacMeasurement* newest = lastMeasurement())
        newest->calculateFilterForRecording(recording);
}
