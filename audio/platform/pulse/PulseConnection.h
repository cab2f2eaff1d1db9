#pragma once

#include <functional>
#include <pulse/pulseaudio.h>
#include <string>

// One connection to the sound server with its own event-loop thread
// (libpulse's threaded main loop). Every libpulse call on the context or its
// streams is made with the loop locked (Lock) or from the loop thread itself.
class PulseConnection {
public:
    explicit PulseConnection(const char* clientName);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Starts the loop and connects; blocks until the context is ready, has
    // failed or the timeout has passed. Returns false with *error set on failure.
    bool connect(int timeoutMs, std::string* error);

    // Called on the loop thread (lock held) when a connected context fails or
    // ends: the server has gone away. Set before connect.
    void setFailureHandler(std::function<void()> handler) { mFailureHandler = std::move(handler); }

    pa_threaded_mainloop* mainloop() const { return mMainloop; }
    pa_context* context() const { return mContext; }

    // True while the context is ready. Call with the lock held.
    bool isReadyLocked() const;

    // With the lock held: waits until done() is true, the context is no longer
    // usable, or the timeout has passed. Returns done().
    bool waitLocked(const std::function<bool()>& done, int timeoutMs);

    // With the lock held: waits for the operation (and unrefs it). Returns
    // false when it did not complete.
    bool waitForOperationLocked(pa_operation* operation, int timeoutMs);

    // Wakes waitLocked; for callbacks on the loop thread.
    void signal() { pa_threaded_mainloop_signal(mMainloop, 0); }

    class Lock {
    public:
        explicit Lock(const PulseConnection& connection) : mMainloop(connection.mMainloop) {
            pa_threaded_mainloop_lock(mMainloop);
        }
        ~Lock() { pa_threaded_mainloop_unlock(mMainloop); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* mMainloop;
    };

private:
    static void ContextStateCallback(pa_context* context, void* userdata);

    pa_threaded_mainloop* mMainloop = nullptr; // owned
    pa_context* mContext = nullptr;            // owned
    bool mLoopRunning = false;
    bool mWasReady = false; // loop thread only
    std::function<void()> mFailureHandler;
};
