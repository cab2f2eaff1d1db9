#pragma once

#include "audio/MacChannel.h"
#include "audio/MacDevice.h"
#include "audio/RecorderObserver.h"
#include "audio/platform/AudioStream.h"
#include "control/WakeupNotifier.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// Captures the measurement microphone: one capture stream on the input
// device per run; every block sets the level meter and, in recording mode,
// is appended to the recording (32-bit float samples of the microphone
// channel at the stream's rate).
//
// Threads: everything runs on the main thread (which must run a Qt event
// loop) except storeChunk, which runs on the audio thread. The audio thread
// neither allocates nor locks: the recording buffer is sized before the run
// (samples beyond it are dropped and flagged), the meter is an atomic value,
// and meter messages reach the main thread through an eventfd wake-up;
// blocks that arrive before the main thread wakes share one message.
//
// The meter is the peak of at least kMeterWindowSeconds of sound, however
// the stream cuts it into blocks: a short block, or one inside the negative
// half-wave of a bass tone, does not show silence; until a window is
// complete the meter keeps its last level.
class Recorder {
public:
    // One period of the lowest frequency measured (20 Hz).
    static constexpr double kMeterWindowSeconds = 0.05;

    // initWithEngine:
    explicit Recorder(RecorderObserver* engine);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void setDevice(MacDevice* device); // used from the next run
    MacDevice* device() const { return rDevice; }

    // Starts a run; start notifications are sent even when the stream could not start.
    void recordWithInputChannel(MacChannel* inputChannel, MacChannel* outputChannel, bool isTesting);
    void stop();
    void setTesting(bool testing);

    // The samples recorded since the last start or switch to recording mode.
    std::span<float> recording();
    double recordingSampleRate() const { return mRecordingSampleRate; } // 0 when no stream was opened
    bool recordingOverflowed() const { return mRecordingOverflowed.load(std::memory_order_acquire); }
    // The recording holds at least this many seconds (60 by default); set before a run.
    void setMaximumRecordingSeconds(double seconds) { mMaximumRecordingSeconds = seconds; }

    double inputMeter() const { return mCurrentMeter.load(std::memory_order_relaxed); }
    // True once after an input-test block reached full scale (either polarity).
    bool takeInputReachedFullScale() { return mReachedFullScale.exchange(false, std::memory_order_relaxed); }
    // Interruptions of the current run's stream, or of the last one once stopped (main thread).
    uint64_t dropouts() const;
    bool isRecording() const { return mIsRecording; }
    // The run's stream started and delivers blocks (false when it could not start or has failed).
    bool isCapturing() const { return mInputStreamRunning && !mStreamFailed.load(std::memory_order_relaxed); }

    // One captured block (audio thread; also callable directly, e.g. by tests).
    void storeChunk(const float* const* channels, uint32_t channelCount, uint32_t frameCount);

private:
    static constexpr uint32_t kNoChannel = UINT32_MAX;

    void setupInputStream();
    void clearRecording(); // only while no audio thread appends
    void handleWakeup();
    void streamFailed();
    void append(const float* samples, uint32_t frameCount);

    friend void InputGraphCallback(void* context, const float* const* channels, uint32_t channelCount,
                                   uint32_t frameCount);
    friend void InputStreamFailedCallback(void* context);

    MacDevice* rDevice = nullptr;
    RecorderObserver* rEngine;
    std::atomic<float> mCurrentMeter{0.0f};
    std::atomic<bool> mIsTesting{true};
    bool mIsRecording = false;
    std::unique_ptr<AudioStream> mInputStream; // one per run
    bool mInputStreamRunning = false;          // started and not yet stopped
    MacChannel* rCurrentInputChannel = nullptr;
    MacChannel* rCurrentOutputChannel = nullptr;
    std::vector<float> mRecording; // capacity of the run; the first mRecordedFrames are valid

    // Audio-thread state and hand-over.
    uint32_t mMicrophoneIndex = kNoChannel; // set before the stream starts
    double mRecordingSampleRate = 0.0;
    double mMaximumRecordingSeconds = 60.0;
    std::atomic<size_t> mRecordedFrames{0}; // written by the appending thread
    std::atomic<bool> mRecordingOverflowed{false};
    std::atomic<uint32_t> mRecordingResets{0};    // emptying requests by the main thread
    std::atomic<uint32_t> mAcknowledgedResets{0}; // requests carried out by the appending thread
    uint32_t mSeenResets = 0;                     // audio thread while running
    uint64_t mStoppedRunDropouts = 0;             // main thread
    uint32_t mMeterWindowFrames = 1;              // set before the stream starts
    uint32_t mMeterFrames = 0;                    // audio thread: frames in the open window
    float mMeterPeak = 0.0f;                      // audio thread: their peak
    std::atomic<bool> mTestingMeterPending{false};
    std::atomic<bool> mRecordingMeterPending{false};
    std::atomic<bool> mStreamFailed{false};
    std::atomic<bool> mReachedFullScale{false}; // set by the audio thread in testing mode
    WakeupNotifier mWakeup;
};

// The capture stream's callbacks; context is the Recorder.
void InputGraphCallback(void* context, const float* const* channels, uint32_t channelCount,
                        uint32_t frameCount);
void InputStreamFailedCallback(void* context);
