#pragma once

#include "app/cli/CliAudio.h"
#include "app/cli/CliOutputs.h"

#include <functional>
#include <string>

namespace roomfit::cli {

// What the commands that run on the event loop share: the loop, the
// termination signals (Ctrl-C, SIGTERM, SIGHUP) caught while it lives, and a
// poll timer that sees them.
class CliSession {
public:
    explicit CliSession(bool drawing = false) : mLoop(drawing) {}

    QCoreApplication& application() { return mLoop.application(); }

    // Runs the event loop until QCoreApplication::quit(), calling poll every
    // intervalMs; the first termination signal calls onSignal (once), which
    // should end the work so that its end quits the loop.
    void run(int intervalMs, const std::function<void()>& poll, const std::function<void()>& onSignal);

    // The termination signal that arrived, 0 when none.
    int signal() const { return CaughtSignal(); }
    // The exit status after a signal: 130 for Ctrl-C, 128 + its number otherwise.
    int interruptedStatus() const { return 128 + signal(); }

private:
    CliEventLoop mLoop;
    CooperativeSignals mSignals;
};

// A level meter value (0 to 1 over -50 to 0 dBFS) as "[####------] -12.3 dBFS".
std::string MeterText(double meter, int width = 30);

// A time as minutes, a colon and two-digit seconds ("1:05").
std::string MinutesSeconds(double seconds);

} // namespace roomfit::cli
