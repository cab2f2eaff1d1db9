/*
 * Maps a sink's or source's properties and flags to a four-character transport code, taking the
 * first rule that matches, in order.
 */
#include "audio/platform/pulse/PulseTransport.h"

#include "audio/platform/AudioDeviceInfo.h"

#include <cstring>

namespace {
// Null counts as no match, so a missing property never selects a rule.
bool Is(const char* value, const char* expected) {
    return value && std::strcmp(value, expected) == 0;
}
} // namespace

uint32_t PulseTransportType(const char* bus, const char* formFactor, const char* deviceClass, bool isHardware,
                            bool isNetwork) {
    // A USB monitor source is "virt", because the class test comes first.
    if (Is(deviceClass, "monitor"))
        return FourCharCode("virt");
    if (Is(bus, "usb"))
        return FourCharCode("usb ");
    if (Is(bus, "bluetooth"))
        return FourCharCode("blue");
    if (Is(bus, "firewire") || Is(bus, "ieee1394"))
        return FourCharCode("1394");
    if (isNetwork)
        return FourCharCode("ntwk");
    if (Is(formFactor, "internal"))
        return FourCharCode("bltn");
    if (Is(bus, "pci") || Is(bus, "isa"))
        return FourCharCode("pci ");
    if (Is(deviceClass, "abstract") || Is(deviceClass, "filter") || !isHardware)
        return FourCharCode("virt");
    // A hardware device on an unrecognised bus that is not internal ends here.
    return FourCharCode("othr");
}
