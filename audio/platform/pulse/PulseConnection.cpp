/*
 * Wraps a libpulse threaded main loop and one context. The constructor creates both, and connect
 * starts the loop thread and waits for the context to become ready. waitLocked lets a caller
 * holding the loop lock sleep until a condition holds, the context fails, or a loop timer fires;
 * loop-thread callbacks call signal() to wake such waiters.
 */
#include "audio/platform/pulse/PulseConnection.h"

#include <pulse/rtclock.h>

#if defined(__SANITIZE_THREAD__)
// libpulse (not built with ThreadSanitizer) hands packets, memory blocks and
// lazily created mutexes between its threads through lock-free lists and
// atomics of its own, which ThreadSanitizer cannot see; these reports are
// inside it. Every program that talks to the server links this file.
extern "C" const char* __tsan_default_suppressions() {
    return "race:pa_srbchannel_read\n"
           "race:pa_packet_new_data\n"
           "race:pa_mutex_lock\n";
}
#endif

namespace {

struct Deadline {
    PulseConnection* connection;
    bool passed = false;
};

// Runs on the loop thread when the deadline timer fires; the signal wakes waitLocked so it sees
// passed and stops waiting.
void DeadlineCallback(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* deadline = static_cast<Deadline*>(userdata);
    deadline->passed = true;
    deadline->connection->signal();
}

bool IsGoodState(pa_context_state_t state) {
    return PA_CONTEXT_IS_GOOD(state);
}

} // namespace

PulseConnection::PulseConnection(const char* clientName) {
    mMainloop = pa_threaded_mainloop_new();
    if (!mMainloop)
        return;
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Roomfit");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "roomfit");
    mContext = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mMainloop), clientName, properties);
    pa_proplist_free(properties);
    if (mContext)
        pa_context_set_state_callback(mContext, ContextStateCallback, this);
}

PulseConnection::~PulseConnection() {
    if (mLoopRunning) {
        {
            Lock lock(*this);
            // The state callback is removed first so that our own disconnect does not reach the
            // failure handler; the lock is released before the loop is stopped, as libpulse
            // requires.
            pa_context_set_state_callback(mContext, nullptr, nullptr);
            pa_context_disconnect(mContext);
        }
        pa_threaded_mainloop_stop(mMainloop);
    }
    if (mContext)
        pa_context_unref(mContext);
    if (mMainloop)
        pa_threaded_mainloop_free(mMainloop);
}

void PulseConnection::ContextStateCallback(pa_context* context, void* userdata) {
    auto* self = static_cast<PulseConnection*>(userdata);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY)
        self->mWasReady = true;
    // mWasReady limits the failure handler to a context that had reached READY, once per such
    // period; failures during the first connect are reported by connect instead.
    if (!IsGoodState(state) && self->mWasReady) {
        self->mWasReady = false;
        if (self->mFailureHandler)
            self->mFailureHandler();
    }
    self->signal();
}

bool PulseConnection::connect(int timeoutMs, std::string* error) {
    if (!mMainloop || !mContext) {
        *error = "out of memory";
        return false;
    }
    if (pa_threaded_mainloop_start(mMainloop) < 0) {
        *error = "could not start the event loop";
        return false;
    }
    mLoopRunning = true;
    Lock lock(*this);
    // No autospawn: a missing server is reported, not started behind the user's back.
    if (pa_context_connect(mContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        *error = pa_strerror(pa_context_errno(mContext));
        return false;
    }
    // Returns on READY, on a failed context, or after timeoutMs; an errno of 0 then means the wait
    // ran out of time.
    const bool ready =
        waitLocked([this] { return pa_context_get_state(mContext) == PA_CONTEXT_READY; }, timeoutMs);
    if (!ready) {
        const int code = pa_context_errno(mContext);
        *error = code != 0 ? pa_strerror(code) : "timed out";
    }
    return ready;
}

bool PulseConnection::isReadyLocked() const {
    return mContext && pa_context_get_state(mContext) == PA_CONTEXT_READY;
}

bool PulseConnection::waitLocked(const std::function<bool()>& done, int timeoutMs) {
    Deadline deadline{this};
    pa_time_event* timer = pa_context_rttime_new(
        mContext, pa_rtclock_now() + pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC, DeadlineCallback, &deadline);
    bool finished = done();
    // pa_threaded_mainloop_wait releases the lock while sleeping and retakes it when signalled; a
    // context in a failed or terminated state ends the loop early, since no further callback would
    // come.
    while (!finished && !deadline.passed) {
        const pa_context_state_t state = pa_context_get_state(mContext);
        if (!IsGoodState(state))
            break;
        pa_threaded_mainloop_wait(mMainloop);
        finished = done();
    }
    if (timer)
        pa_threaded_mainloop_get_api(mMainloop)->time_free(timer);
    return finished;
}

bool PulseConnection::waitForOperationLocked(pa_operation* operation, int timeoutMs) {
    if (!operation)
        return false;
    const bool done = waitLocked(
        [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, timeoutMs);
    // Only DONE counts as success; a cancelled operation ends the wait but returns false.
    const bool completed = done && pa_operation_get_state(operation) == PA_OPERATION_DONE;
    if (!done)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return completed;
}
