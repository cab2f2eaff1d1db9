#pragma once

class MacDevice;

// What the device handler needs from the Engine: its current devices (to
// tell the "current" removals apart) and the device-list messages, all on
// the main thread.
class MacDeviceHandlerObserver {
public:
    virtual ~MacDeviceHandlerObserver() = default;

    virtual MacDevice* currentInputDevice() const = 0;
    virtual MacDevice* currentOutputDevice() const = 0;

    virtual void inputDeviceAdded() = 0;
    virtual void inputDeviceRemoved() = 0;
    virtual void currentInputDeviceRemoved() = 0;
    virtual void outputDeviceAdded() = 0;
    virtual void outputDeviceRemoved() = 0;
    virtual void currentOutputDeviceRemoved() = 0;
};
