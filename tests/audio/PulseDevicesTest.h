/*
 * A test fixture that connects a PulseAudioSystem to the server named by PULSE_SERVER and builds a
 * MacDeviceHandler over it that reports to events. It then looks up both null sinks and their
 * monitors by uid. SetUp fails if PULSE_SERVER is unset, the connection fails or any of the four
 * devices is missing. input and output search the handler's current lists on every call, so they
 * return null once a device is gone.
 */
#pragma once

#include "audio/MacDeviceHandler.h"
#include "audio/platform/pulse/PulseAudioSystem.h"
#include "tests/audio/AudioTestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace roomfit::test {

// The devices of the private server of scripts/with-pulseaudio: null sinks
// "Speakers" (stereo, 48000 Hz) and "Octo" (8 channels, 44100 Hz) and their
// monitors, found through the device model.
class PulseDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run under scripts/with-pulseaudio";
        EnsureQtApplication();
        system = std::make_unique<PulseAudioSystem>();
        ASSERT_TRUE(system->isConnected()) << system->connectionError();
        handler = std::make_unique<MacDeviceHandler>(&events, *system);
        // Fills the handler's lists, which the lookups below then search.
        handler->updateDevicesAfterStartUp();
        speakers = output("Speakers");
        speakersMonitor = input("Speakers.monitor");
        octo = output("Octo");
        octoMonitor = input("Octo.monitor");
        ASSERT_TRUE(speakers && speakersMonitor && octo && octoMonitor) << "a fresh server is needed";
    }

    static MacDevice* ByUID(const MacDeviceList& devices, const std::string& uid) {
        for (const auto& device : devices)
            if (device->uid() == uid)
                return device.get();
        return nullptr;
    }
    MacDevice* input(const std::string& uid) const { return ByUID(handler->inputDevices(), uid); }
    MacDevice* output(const std::string& uid) const { return ByUID(handler->outputDevices(), uid); }

    EngineStandIn events; // device-list and recorder reports
    std::unique_ptr<PulseAudioSystem> system;
    std::unique_ptr<MacDeviceHandler> handler;
    MacDevice* speakers = nullptr;
    MacDevice* speakersMonitor = nullptr;
    MacDevice* octo = nullptr;
    MacDevice* octoMonitor = nullptr;
};

} // namespace roomfit::test
