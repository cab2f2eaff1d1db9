/*
 * Checks two mappings: TransportTypeAsString, which turns a four-character transport code into a
 * readable name, and PulseTransportType, which derives such a code from a sound-server device's
 * bus, form factor, class and hardware and network flags. The second test passes its result
 * through the first, so both are checked against the same names. Each test is table driven and
 * prints the failing inputs next to the expectation.
 */
#include "audio/MacDevice.h"
#include "audio/platform/pulse/PulseTransport.h"

#include <gtest/gtest.h>

namespace {

// Zero gives "Unknown". A code outside the known set is spelled out as its four characters, so
// 0x41424344 prints as ABCD and "hdmi" stays lower case.
TEST(TransportTypeAsString, NamesEveryKnownCodeAndSpellsOutOthers) {
    const struct {
        uint32_t code;
        const char* name;
    } cases[] = {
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
        {FourCharCode("hdmi"), "hdmi"},
        {0x41424344, "ABCD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TransportTypeAsString(c.code), c.name) << std::hex << c.code;
}

// A "pci" bus with the "internal" form factor is Built-In, and without a form factor it is PCI. A
// "monitor" or "abstract" class gives Virtual even on a USB bus, and so does a device with no
// fields and no flags.
TEST(PulseTransportType, FollowsBusNetworkFormFactorAndClass) {
    const struct {
        const char* bus;
        const char* formFactor;
        const char* deviceClass;
        bool hardware;
        bool network;
        const char* expected;
    } cases[] = {
        {"usb", "headset", "sound", true, false, "USB"},
        {"bluetooth", "headphone", "sound", true, false, "Bluetooth"},
        {"firewire", nullptr, "sound", true, false, "FireWire"},
        {"pci", "internal", "sound", true, false, "Built-In"},
        {"pci", nullptr, "sound", true, false, "PCI"},
        {nullptr, nullptr, nullptr, false, true, "Network"},
        {nullptr, nullptr, "abstract", false, false, "Virtual"}, // null sink
        {"usb", nullptr, "monitor", false, false, "Virtual"},    // monitor of a USB sink
        {nullptr, nullptr, "sound", true, false, "Other"},
        {nullptr, nullptr, nullptr, false, false, "Virtual"},
    };
    // Null bus or class fields from the table are printed as "-".
    for (const auto& c : cases)
        EXPECT_EQ(TransportTypeAsString(
                      PulseTransportType(c.bus, c.formFactor, c.deviceClass, c.hardware, c.network)),
                  c.expected)
            << (c.bus ? c.bus : "-") << " " << (c.deviceClass ? c.deviceClass : "-");
}

} // namespace
