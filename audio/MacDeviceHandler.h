#pragma once

#include "audio/MacDevice.h"
#include "audio/MacDeviceHandlerObserver.h"
#include "audio/platform/AudioSystem.h"
#include "control/WakeupNotifier.h"

#include <memory>
#include <vector>

using MacDeviceList = std::vector<std::unique_ptr<MacDevice>>;

// The application's two device lists (inputs and outputs, in hardware order),
// kept up to date with the hardware: the audio system's device-list listener
// only schedules updateDevices on the main thread, which changes the lists
// and tells the Engine what happened. Create and use on the main thread,
// which must run a Qt event loop for the updates to arrive.
class MacDeviceHandler {
public:
    // initWithEngine:
    MacDeviceHandler(MacDeviceHandlerObserver* engine, AudioSystem& audioSystem);
    ~MacDeviceHandler();
    MacDeviceHandler(const MacDeviceHandler&) = delete;
    MacDeviceHandler& operator=(const MacDeviceHandler&) = delete;

    void updateDevicesAfterStartUp();

    const MacDeviceList& inputDevices() const { return mInputDevices; }
    const MacDeviceList& outputDevices() const { return mOutputDevices; }
    // The first device in hardware order (not the system's default), or nullptr.
    MacDevice* defaultInputDevice() const;
    MacDevice* defaultOutputDevice() const;

    // Section is the input flag: 1 input, 0 output.
    MacDeviceList createDeviceListForSection(int section);
    // The devices of A whose identifier occurs in no device of B, in A's order.
    static std::vector<MacDevice*> deviceListDifference(const MacDeviceList& A,
                                                        const MacDeviceList& oldDeviceList);

    void updateDevices();

    // Wakes the handler from the audio system's notification thread.
    void scheduleUpdate() { mWakeup.wake(); }

private:
    void updateDeviceList(int section);

    MacDeviceHandlerObserver* rEngine;
    AudioSystem& rAudioSystem;
    MacDeviceList mInputDevices;
    MacDeviceList mOutputDevices;
    WakeupNotifier mWakeup; // runs updateDevices on the main thread
};

// The device-list listener registered with the audio system; context is the handler.
void AHPropertyListenerProc(void* context);
