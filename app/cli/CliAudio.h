#pragma once

#include "audio/MacDeviceHandler.h"
#include "audio/platform/AudioSystem.h"

#include <QCoreApplication>
#include <memory>
#include <optional>
#include <string>

namespace roomfit::cli {

// A Qt event loop for the commands that use devices: device-list updates and
// the recorder's messages arrive through it. With drawing, the application
// can also draw widgets, offscreen (no display needed) for pictures.
class CliEventLoop {
public:
    explicit CliEventLoop(bool drawing = false);
    QCoreApplication& application() { return *mApplication; }

private:
    int mArgc = 1;
    char mName[16] = "roomfit-cli";
    char* mArgv[2] = {mName, nullptr};
    std::unique_ptr<QCoreApplication> mApplication;
};

// The audio system chosen by ROOMFIT_AUDIO; a sound server that cannot be
// reached ends the command with one error line and status 1.
std::unique_ptr<AudioSystem> OpenAudioSystem();
// After a device failed under a run: whether the whole sound server went away
// (the connection may notice a moment after the device's stream did).
bool ServerWentAway(const AudioSystem& system);
// The one line for a sound server that went away during a run.
std::string LostServerMessage(const AudioSystem& system);

// The device handler's messages, for commands that only read the lists.
class CliDeviceObserver : public MacDeviceHandlerObserver {
public:
    MacDevice* currentInputDevice() const override { return rInputDevice; }
    MacDevice* currentOutputDevice() const override { return rOutputDevice; }
    void inputDeviceAdded() override {}
    void inputDeviceRemoved() override {}
    void currentInputDeviceRemoved() override { rInputDevice = nullptr; }
    void outputDeviceAdded() override {}
    void outputDeviceRemoved() override {}
    void currentOutputDeviceRemoved() override { rOutputDevice = nullptr; }

    MacDevice* rInputDevice = nullptr;
    MacDevice* rOutputDevice = nullptr;
};

// A device named by its ID, its UID or its name (exact, then ignoring case);
// throws CliError when none or several match. what is "input" or "output".
MacDevice* FindDevice(const MacDeviceList& devices, const std::string& text, const char* what);

// A channel named by its 1-based number or its name.
MacChannel* FindChannel(const MacDevice& device, const std::string& text);

} // namespace roomfit::cli

namespace roomfit::cli {

// The audio system and its device lists, for the commands that use devices
// without the Engine. The sound server is reached on construction.
class CliDevices {
public:
    CliDevices();
    // The input device named by text; it becomes the current input.
    MacDevice* input(const std::string& text);
    // The output device named by text, or the default one; it becomes the current output.
    MacDevice* output(const std::optional<std::string>& text);
    MacDeviceHandler& handler() { return *mHandler; }
    AudioSystem& system() { return *mSystem; }

private:
    std::unique_ptr<AudioSystem> mSystem;
    CliDeviceObserver mObserver;
    std::unique_ptr<MacDeviceHandler> mHandler;
};

// Sets the device to rate unless it runs at it; throws CliError (failure)
// with the application's message when it cannot.
void RequireSampleRate(MacDevice& device, double rate);

} // namespace roomfit::cli
