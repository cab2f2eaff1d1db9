#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

// Wakes the Qt event loop of the thread that created it from any thread,
// real-time threads included: wake() is one non-blocking write to an eventfd,
// without allocating or locking. Wake-ups that arrive before the loop has run
// are merged into one call of onWake. Whatever the waker hands over travels
// in atomics of its own.
class WakeupNotifier {
public:
    explicit WakeupNotifier(std::function<void()> onWake);
    ~WakeupNotifier();
    WakeupNotifier(const WakeupNotifier&) = delete;
    WakeupNotifier& operator=(const WakeupNotifier&) = delete;

    void wake() noexcept;

private:
    void drain();

    int mFd = -1; // eventfd, owned
    std::unique_ptr<QSocketNotifier> mNotifier;
    std::function<void()> mOnWake;
};
