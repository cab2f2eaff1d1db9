/*
 * Sends formatted lines to syslog and to one optional observer, opening the log on first use.
 */
#include "control/SystemLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <syslog.h>

namespace {

std::mutex& ObserverMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(const std::string&)>& Observer() {
    static std::function<void(const std::string&)> observer;
    return observer;
}

void OpenLogOnce() {
    static std::once_flag opened;
    std::call_once(opened, [] {
        const char* toStderr = std::getenv("ROOMFIT_LOG_STDERR");
        // LOG_PERROR also copies each line to stderr when the variable is set and not empty.
        openlog("roomfit", LOG_PID | (toStderr && *toStderr ? LOG_PERROR : 0), LOG_USER);
    });
}

} // namespace

void SystemLog(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    // Longer lines are cut to 511 characters.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);

    OpenLogOnce();
    // The line is passed as an argument, so percent signs in the text are not read as format
    // again.
    syslog(LOG_ERR, "%s", line);

    std::lock_guard<std::mutex> lock(ObserverMutex());
    // The observer runs with the mutex held; an observer that logs would lock it again.
    if (Observer())
        Observer()(line);
}

void SetSystemLogObserver(std::function<void(const std::string& line)> observer) {
    std::lock_guard<std::mutex> lock(ObserverMutex());
    Observer() = std::move(observer);
}
