#pragma once

// Priorities of our audio threads: below a sound server's own (PulseAudio
// uses 5), the threads that feed a callback below the callback's.
constexpr int kAudioCallbackPriority = 4;
constexpr int kAudioRefillPriority = 3;

// Asks for real-time (round-robin) scheduling of the calling thread, as a
// sound server's clients do, so that busy programs at ordinary priority do
// not keep it from the audio. Where the system does not allow it (no
// privilege, no real-time limit) the thread runs on as it was and this
// returns false. Children forked later start with ordinary scheduling.
bool RequestRealtimeScheduling(int priority);
