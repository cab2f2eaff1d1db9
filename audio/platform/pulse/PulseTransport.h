#pragma once

#include <cstdint>

// The transport code of a sink or source from its properties (null when
// absent) and flags. Monitors tap an output in software and are virtual
// whatever they monitor; otherwise the bus decides, then the network flag and
// the built-in form factor; null sinks and other software devices are virtual.
uint32_t PulseTransportType(const char* bus, const char* formFactor, const char* deviceClass, bool isHardware,
                            bool isNetwork);
