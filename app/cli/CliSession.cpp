/*
 * Runs a command's Qt event loop with a repeating timer that watches for a caught termination
 * signal, and formats the level meter and minutes:seconds text of progress lines. run hands the
 * first signal to its caller once, then keeps polling until the work quits the application.
 */
#include "app/cli/CliSession.h"

#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace roomfit::cli {

void CliSession::run(int intervalMs, const std::function<void()>& poll,
                     const std::function<void()>& onSignal) {
    // Without this flag onSignal would run on every tick, because CaughtSignal() stays non-zero
    // once a signal has come.
    bool signalled = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!signalled && CaughtSignal() != 0) {
            signalled = true;
            onSignal();
        }
        if (poll)
            poll();
    });
    timer.start(intervalMs);
    mLoop.application().exec();
    timer.stop();
}

std::string MeterText(double meter, int width) {
    // Example: meter 0.6 at width 30 gives 18 '#' and 12 '-' and -20.0 dBFS (0.6 * 50 - 50); only
    // the bar is clamped, not the number.
    const int filled = std::clamp(int(std::lround(meter * width)), 0, width);
    char level[32];
    std::snprintf(level, sizeof level, "] %6.1f dBFS", meter * 50.0 - 50.0);
    // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on "[" + std::string.
    std::string text = "[";
    text.append(size_t(filled), '#');
    text.append(size_t(width - filled), '-');
    text += level;
    return text;
}

std::string MinutesSeconds(double seconds) {
    // Negative times print as 0:00 and fractions are dropped: 65.9 gives "1:05".
    const auto whole = long(std::max(seconds, 0.0));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

} // namespace roomfit::cli
