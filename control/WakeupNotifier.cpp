/*
 * Turns writes to an eventfd into calls of onWake on the creating thread's event loop, through a
 * QSocketNotifier that watches the descriptor.
 */
#include "control/WakeupNotifier.h"

#include "control/SystemLog.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>

WakeupNotifier::WakeupNotifier(std::function<void()> onWake) : mOnWake(std::move(onWake)) {
    mFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // On failure nothing is set up, and wake() then does nothing.
    if (mFd < 0) {
        SystemLog("Audio - could not create a wake-up event: %s", std::strerror(errno));
        return;
    }
    mNotifier = std::make_unique<QSocketNotifier>(mFd, QSocketNotifier::Read);
    QObject::connect(mNotifier.get(), &QSocketNotifier::activated, [this] { drain(); });
}

WakeupNotifier::~WakeupNotifier() {
    // The notifier goes before the descriptor it watches is closed.
    mNotifier.reset();
    if (mFd >= 0)
        close(mFd);
}

void WakeupNotifier::wake() noexcept {
    if (mFd < 0)
        return;
    const uint64_t one = 1;
    // A full counter (EAGAIN) already means "wake up"; nothing else can fail here.
    [[maybe_unused]] const ssize_t written = write(mFd, &one, sizeof one);
}

void WakeupNotifier::drain() {
    uint64_t count = 0;
    // Reading resets the counter, so any number of wake-ups since the last read gives one call.
    [[maybe_unused]] const ssize_t read = ::read(mFd, &count, sizeof count);
    if (mOnWake)
        mOnWake();
}
