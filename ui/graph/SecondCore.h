#pragma once

#include <thread>

// Whether a second thread can run beside the main one, which the graph's
// redraw uses for half of its work; asked of the system once.
inline bool HasSecondCore() {
    static const bool has = std::thread::hardware_concurrency() >= 2;
    return has;
}
