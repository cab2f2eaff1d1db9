#include "audio/MacDeviceHandler.h"

#include <algorithm>
#include <cstdio>

void AHPropertyListenerProc(void* context) {
    std::printf("\nAHPropertyListenerProc\n");
    std::fflush(stdout);
    static_cast<MacDeviceHandler*>(context)->scheduleUpdate();
}

MacDeviceHandler::MacDeviceHandler(MacDeviceHandlerObserver* engine, AudioSystem& audioSystem)
    : rEngine(engine), rAudioSystem(audioSystem), mWakeup([this] { updateDevices(); }) {
    rAudioSystem.setDeviceListListener(AHPropertyListenerProc, this);
}

MacDeviceHandler::~MacDeviceHandler() {
    rAudioSystem.setDeviceListListener(nullptr, nullptr);
}

void MacDeviceHandler::updateDevicesAfterStartUp() {
    mInputDevices = createDeviceListForSection(1);
    mOutputDevices = createDeviceListForSection(0);
}

MacDevice* MacDeviceHandler::defaultInputDevice() const {
    return mInputDevices.empty() ? nullptr : mInputDevices.front().get();
}

MacDevice* MacDeviceHandler::defaultOutputDevice() const {
    return mOutputDevices.empty() ? nullptr : mOutputDevices.front().get();
}

MacDeviceList MacDeviceHandler::createDeviceListForSection(int section) {
    MacDeviceList list;
    const auto ids = rAudioSystem.devices();
    if (!ids)
        return list;
    for (AudioDeviceID id : *ids) {
        auto device = std::make_unique<MacDevice>(rAudioSystem, id, section);
        if (device->supportsSection(section))
            list.push_back(std::move(device));
    }
    return list;
}

std::vector<MacDevice*> MacDeviceHandler::deviceListDifference(const MacDeviceList& A,
                                                               const MacDeviceList& oldDeviceList) {
    std::vector<MacDevice*> difference;
    for (const auto& device : A) {
        const bool known = std::any_of(oldDeviceList.begin(), oldDeviceList.end(), [&](const auto& old) {
            return old->deviceID() == device->deviceID();
        });
        if (!known)
            difference.push_back(device.get());
    }
    return difference;
}

void MacDeviceHandler::updateDevices() {
    updateDeviceList(1);
    updateDeviceList(0);
}

void MacDeviceHandler::updateDeviceList(int section) {
    const bool input = section == 1;
    MacDeviceList& current = input ? mInputDevices : mOutputDevices;
    MacDeviceList fresh = createDeviceListForSection(section);

    // Both differences are applied, so that a device that replaced another
    // within one update is neither lost nor kept after it has gone.
    const std::vector<MacDevice*> added = deviceListDifference(fresh, current);
    const std::vector<MacDevice*> removed = deviceListDifference(current, fresh);

    for (MacDevice* device : added) {
        const auto it =
            std::find_if(fresh.begin(), fresh.end(), [device](const auto& d) { return d.get() == device; });
        current.push_back(std::move(*it));
    }

    MacDevice* engineDevice = input ? rEngine->currentInputDevice() : rEngine->currentOutputDevice();
    bool currentRemoved = false;
    // Removed devices leave the list before the message but live until the
    // Engine has handled it: it still holds them (and the recorder and the
    // players may) while it switches to another device.
    MacDeviceList gone;
    for (MacDevice* device : removed) {
        currentRemoved = currentRemoved || device == engineDevice;
        const auto it = std::find_if(current.begin(), current.end(),
                                     [device](const auto& d) { return d.get() == device; });
        gone.push_back(std::move(*it));
        current.erase(it);
    }

    if (!added.empty())
        input ? rEngine->inputDeviceAdded() : rEngine->outputDeviceAdded();
    // A change that adds nothing still reports a removal, as the device list has changed.
    if (!removed.empty() || added.empty()) {
        if (currentRemoved)
            input ? rEngine->currentInputDeviceRemoved() : rEngine->currentOutputDeviceRemoved();
        else
            input ? rEngine->inputDeviceRemoved() : rEngine->outputDeviceRemoved();
    }
}
