/*
 * Tests MacDeviceHandler, MacDevice and MacChannel against a VirtualAudioSystem whose devices are
 * added and removed in the test process. The fixture creates three devices, builds the handler
 * with an EngineStandIn observer, and makes the default output and the microphone the observer's
 * current devices. Hot-plug changes reach the handler through the Qt event loop, so tests run the
 * loop until the expected messages arrive, then a little longer to catch extra ones. Other tests
 * cover channel naming, accessor fallbacks after removal, per-channel measurement lists and the
 * device-list difference.
 */
#include "audio/MacDeviceHandler.h"
#include "audio/platform/virtual/VirtualAudioSystem.h"
#include "control/MacMeasurement.h"
#include "tests/audio/AudioTestSupport.h"

#include <gtest/gtest.h>

namespace {

using roomfit::test::EngineStandIn;
using roomfit::test::RunEventsFor;
using roomfit::test::RunEventsUntil;

// An empty input or output list gives a device with no channels in that direction.
VirtualDeviceSpec Spec(const std::string& name, std::vector<std::string> inputs,
                       std::vector<std::string> outputs) {
    VirtualDeviceSpec spec;
    spec.name = name;
    spec.inputChannelNames = std::move(inputs);
    spec.outputChannelNames = std::move(outputs);
    return spec;
}

std::vector<std::string> Names(const MacDeviceList& devices) {
    std::vector<std::string> names;
    for (const auto& device : devices)
        names.push_back(device->name());
    return names;
}

std::vector<std::string> ChannelNames(const MacDevice& device) {
    std::vector<std::string> names;
    for (const auto& channel : device.channels())
        names.push_back(channel->name());
    return names;
}

class DeviceModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        roomfit::test::EnsureQtApplication();
        speakers = system.addDevice(Spec("Speakers", {}, {"Left", "Right"}));
        // One unnamed input and one named "3" test the default naming; the eight outputs are all
        // unnamed.
        interface = system.addDevice(Spec("Interface", {"", "3"}, std::vector<std::string>(8, "")));
        microphone = system.addDevice(Spec("Mic", {"Microphone"}, {}));
        // The handler is built after the devices exist, so its start-up scan sees all three.
        handler = std::make_unique<MacDeviceHandler>(&engine, system);
        handler->updateDevicesAfterStartUp();
        engine.rOutputDevice = handler->defaultOutputDevice();
        // Mic is last in the input list because inputs keep the order the devices were added and
        // Speakers has none.
        engine.rInputDevice = handler->inputDevices().back().get(); // Mic
    }

    // Runs the event loop until the device handler has handled the change.
    void expectMessages(const std::vector<std::string>& expected) {
        // Waits for at least as many messages as expected, within the 5 s default, then 30 ms
        // more; the equality check fails on missing and on extra messages alike, and clearing
        // starts the next step empty.
        RunEventsUntil([&] { return engine.messages.size() >= expected.size(); });
        RunEventsFor(30); // nothing more arrives
        EXPECT_EQ(engine.messages, expected);
        engine.clear();
    }

    VirtualAudioSystem system;
    EngineStandIn engine;
    std::unique_ptr<MacDeviceHandler> handler;
    AudioDeviceID speakers = 0, interface = 0, microphone = 0;
};

TEST_F(DeviceModelTest, ListsEachDirectionWithItsChannels) {
    EXPECT_EQ(Names(handler->inputDevices()), (std::vector<std::string>{"Interface", "Mic"}));
    EXPECT_EQ(Names(handler->outputDevices()), (std::vector<std::string>{"Speakers", "Interface"}));
    EXPECT_EQ(handler->defaultOutputDevice()->deviceID(), speakers);
    EXPECT_EQ(handler->defaultInputDevice()->deviceID(), interface);

    // A device with inputs and outputs is listed twice under one identifier.
    const MacDevice& interfaceIn = *handler->inputDevices()[0];
    const MacDevice& interfaceOut = *handler->outputDevices()[1];
    EXPECT_EQ(interfaceIn.deviceID(), interfaceOut.deviceID());
    // Section 1 is the input list and section 2 the output list, which tells the two entries
    // apart.
    EXPECT_EQ(interfaceIn.section(), 1);
    EXPECT_EQ(interfaceOut.section(), 2);
    // Unnamed channels and channels named by a number are called "Channel n"; names stay.
    EXPECT_EQ(ChannelNames(interfaceIn), (std::vector<std::string>{"Channel 1", "Channel 3"}));
    EXPECT_EQ(ChannelNames(interfaceOut).size(), 8u);
    EXPECT_EQ(ChannelNames(interfaceOut)[7], "Channel 8");
    EXPECT_EQ(ChannelNames(*handler->outputDevices()[0]), (std::vector<std::string>{"Left", "Right"}));
    for (size_t i = 0; i < interfaceOut.channels().size(); ++i) {
        // Channel identifiers count from 1, not 0.
        EXPECT_EQ(interfaceOut.channels()[i]->channelID(), i + 1);
        EXPECT_EQ(interfaceOut.channels()[i]->device(), interface);
        EXPECT_EQ(interfaceOut.channels()[i]->section(), 2);
    }
}

TEST_F(DeviceModelTest, DeviceAccessorsAndTheirErrorValues) {
    // Section 0 here; Interface supports it, while Speakers, having no inputs, does not support
    // section 1.
    MacDevice device(system, interface, 0);
    EXPECT_EQ(device.uid(), "virtual-" + std::to_string(interface));
    EXPECT_TRUE(device.supportsSection(0));
    EXPECT_TRUE(device.supportsSection(1));
    EXPECT_FALSE(MacDevice(system, speakers, 1).supportsSection(1));
    EXPECT_EQ(device.nominalSampleRate(), 48000.0);
    EXPECT_EQ(device.actualSampleRate(), 48000.0);
    EXPECT_TRUE(device.isValidSampleRate(44100.0f));
    EXPECT_FALSE(device.isValidSampleRate(22050.0f));
    // setSampleRate returns 1 for a rate the device rejects and 0 on success, after which the
    // nominal rate reads back the new value.
    EXPECT_EQ(device.setSampleRate(22050.0f), 1);
    EXPECT_EQ(device.setSampleRate(44100.0f), 0);
    EXPECT_EQ(device.nominalSampleRate(), 44100.0);
    EXPECT_EQ(device.ioBufferSize(), 256u);
    EXPECT_EQ(device.transportTypeAsString(), "Virtual");

    // After removal every read falls back to empty or zero, except the name, which was cached.
    system.removeDevice(interface);
    EXPECT_EQ(device.name(), "Interface"); // read once at creation
    EXPECT_EQ(device.uid(), std::nullopt);
    EXPECT_FALSE(device.supportsSection(0));
    EXPECT_EQ(device.nominalSampleRate(), 0.0);
    EXPECT_EQ(device.actualSampleRate(), 0.0);
    EXPECT_FALSE(device.isValidSampleRate(48000.0f));
    EXPECT_EQ(device.setSampleRate(48000.0f), 1);
    EXPECT_EQ(device.ioBufferSize(), 0u);
    EXPECT_EQ(device.transportTypeAsString(), "");

    // A device that cannot be read at creation has no name and no channels.
    MacDevice gone(system, interface, 1);
    EXPECT_EQ(gone.name(), "");
    EXPECT_TRUE(gone.channels().empty());
}

TEST_F(DeviceModelTest, ChannelFieldsAndMeasurementList) {
    MacChannel& channel = *handler->outputDevices()[0]->channels()[0];
    // A new channel starts at volume 0, visible and with no colour.
    EXPECT_EQ(channel.volume(), 0.0f);
    EXPECT_TRUE(channel.visible());
    EXPECT_EQ(channel.color(), std::nullopt);
    channel.setVolume(0.5f);
    channel.setVisible(false);
    channel.setColor(0xFF336699u);
    EXPECT_EQ(channel.volume(), 0.5f);
    EXPECT_FALSE(channel.visible());
    EXPECT_EQ(channel.color(), 0xFF336699u);

    EXPECT_EQ(channel.lastMeasurement(), nullptr);
    // Removing from an empty list does nothing.
    channel.removeLastMeasurement(); // nothing to remove
    channel.addMeasurement();
    channel.addMeasurement();
    ASSERT_EQ(channel.measurements().size(), 2u);
    EXPECT_EQ(channel.lastMeasurement(), channel.measurements()[1].get());
    EXPECT_TRUE(channel.holdsMeasurement(channel.lastMeasurement()));
    // Neither is complete: the one before the newest counts.
    EXPECT_EQ(channel.currentMeasurement(), channel.measurements()[0].get());
    channel.removeLastMeasurement();
    EXPECT_EQ(channel.measurements().size(), 1u);
    EXPECT_EQ(channel.currentMeasurement(), nullptr);
    channel.addMeasurement();
    // Two measurements before reset, one after.
    channel.reset();
    EXPECT_EQ(channel.measurements().size(), 1u);
}

TEST_F(DeviceModelTest, HotPlugKeepsTheListsAndTellsTheEngine) {
    MacDevice* speakersDevice = handler->outputDevices()[0].get();
    speakersDevice->channels()[0]->addMeasurement();
    MacMeasurement* measurement = speakersDevice->channels()[0]->lastMeasurement();

    // Plugging in: appended at the end, "added" only for the directions the device has;
    // the other direction still hears about the change.
    const AudioDeviceID usb = system.addDevice(Spec("USB DAC", {}, {"L", "R"}));
    expectMessages({"inputDeviceRemoved", "outputDeviceAdded"});
    EXPECT_EQ(Names(handler->outputDevices()),
              (std::vector<std::string>{"Speakers", "Interface", "USB DAC"}));
    // The new device is appended at the end with the identifier addDevice returned.
    EXPECT_EQ(handler->outputDevices()[2]->deviceID(), usb);
    // Devices that stay keep their identity, channels and measurements.
    EXPECT_EQ(handler->outputDevices()[0].get(), speakersDevice);
    EXPECT_EQ(speakersDevice->channels()[0]->lastMeasurement(), measurement);

    // Unplugging a device the Engine does not use.
    system.removeDevice(interface);
    expectMessages({"inputDeviceRemoved", "outputDeviceRemoved"});
    EXPECT_EQ(Names(handler->inputDevices()), (std::vector<std::string>{"Mic"}));
    EXPECT_EQ(Names(handler->outputDevices()), (std::vector<std::string>{"Speakers", "USB DAC"}));

    // Unplugging the Engine's output device.
    system.removeDevice(speakers);
    // Speakers is the observer's output device, so currentOutputDeviceRemoved replaces
    // outputDeviceRemoved, while the input side still gets inputDeviceRemoved.
    expectMessages({"inputDeviceRemoved", "currentOutputDeviceRemoved"});
    EXPECT_EQ(Names(handler->outputDevices()), (std::vector<std::string>{"USB DAC"}));
    // The default output moves to USB DAC, the only output left.
    EXPECT_EQ(handler->defaultOutputDevice()->deviceID(), usb);
}

TEST_F(DeviceModelTest, DeviceReplacedWithinOneUpdateIsNeitherLostNorKept) {
    // Both changes happen before the main loop runs: one update sees them together.
    system.removeDevice(microphone);
    system.addDevice(Spec("Headset", {"Mono"}, {}));
    // Mic was the current input, so its loss is reported as currentInputDeviceRemoved; the output
    // side reports outputDeviceRemoved although neither device has outputs.
    expectMessages({"inputDeviceAdded", "currentInputDeviceRemoved", "outputDeviceRemoved"});
    // Headset takes the end place that Mic held.
    EXPECT_EQ(Names(handler->inputDevices()), (std::vector<std::string>{"Interface", "Headset"}));
}

TEST_F(DeviceModelTest, DeviceListDifferenceKeepsTheOrderOfTheFirstList) {
    // Section 1 gives the inputs Interface and Mic; some holds a separately built Mic object, so
    // the difference matches devices across distinct objects.
    MacDeviceList all = handler->createDeviceListForSection(1);
    MacDeviceList some;
    some.push_back(std::make_unique<MacDevice>(system, microphone, 1));
    const auto difference = MacDeviceHandler::deviceListDifference(all, some);
    ASSERT_EQ(difference.size(), 1u);
    EXPECT_EQ(difference[0]->deviceID(), interface);
    // Every device in some also appears in all, so the reverse difference is empty.
    EXPECT_TRUE(MacDeviceHandler::deviceListDifference(some, all).empty());
}

// With no devices, the handler's input list is empty and both defaults are null.
TEST(DeviceModel, NoDevicesAtAll) {
    roomfit::test::EnsureQtApplication();
    VirtualAudioSystem system;
    EngineStandIn engine;
    MacDeviceHandler handler(&engine, system);
    handler.updateDevicesAfterStartUp();
    EXPECT_TRUE(handler.inputDevices().empty());
    EXPECT_EQ(handler.defaultInputDevice(), nullptr);
    EXPECT_EQ(handler.defaultOutputDevice(), nullptr);
}

} // namespace
