#include "audio/Recorder.h"

#include "control/SystemLog.h"
#include "measurement/Clipping.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// The rate the Engine puts every device to; sizes the recording when no stream tells us better.
constexpr double kDefaultSampleRate = 48000.0;
} // namespace

void InputGraphCallback(void* context, const float* const* channels, uint32_t channelCount,
                        uint32_t frameCount) {
    static_cast<Recorder*>(context)->storeChunk(channels, channelCount, frameCount);
}

void InputStreamFailedCallback(void* context) {
    static_cast<Recorder*>(context)->streamFailed();
}

Recorder::Recorder(RecorderObserver* engine) : rEngine(engine), mWakeup([this] { handleWakeup(); }) {}

Recorder::~Recorder() {
    // Joins the audio thread before the members it uses go away.
    mInputStream.reset();
}

void Recorder::setDevice(MacDevice* device) {
    rDevice = device;
}

void Recorder::recordWithInputChannel(MacChannel* inputChannel, MacChannel* outputChannel, bool isTesting) {
    // A run still in progress is replaced; its stream must be silent before the buffer is touched.
    mInputStream.reset();
    mInputStreamRunning = false;

    mIsTesting.store(isTesting, std::memory_order_release);
    mIsRecording = true;
    rCurrentInputChannel = inputChannel;
    rCurrentOutputChannel = outputChannel;
    mMicrophoneIndex =
        inputChannel && inputChannel->channelID() > 0 ? inputChannel->channelID() - 1 : kNoChannel;
    clearRecording();

    setupInputStream();
    const double rate = mRecordingSampleRate > 0.0 ? mRecordingSampleRate : kDefaultSampleRate;
    const auto capacity = size_t(std::ceil(std::max(mMaximumRecordingSeconds, 60.0) * rate));
    if (mRecording.size() < capacity)
        mRecording.resize(capacity);
    mMeterWindowFrames = uint32_t(std::max(1.0, std::ceil(kMeterWindowSeconds * rate)));
    mMeterFrames = 0;
    mMeterPeak = 0.0f;
    mStoppedRunDropouts = 0;

    if (mInputStream && mInputStream->start())
        mInputStreamRunning = true;
    else
        SystemLog("Recorder - couldn't start recording");

    isTesting ? rEngine->testingInputStarted() : rEngine->recordingStarted();
}

void Recorder::setupInputStream() {
    mRecordingSampleRate = 0.0;
    if (!rDevice) {
        SystemLog("Recorder - could not set the device in the input AUHAL");
        return;
    }
    mInputStream =
        rDevice->audioDevice().openCaptureStream(InputGraphCallback, InputStreamFailedCallback, this);
    if (!mInputStream) {
        SystemLog("Recorder - could not set the device in the input AUHAL");
        return;
    }
    mRecordingSampleRate = mInputStream->format().sampleRate;
    mInputStream->setBufferSeconds(kMeasurementBufferSeconds);
}

uint64_t Recorder::dropouts() const {
    return mInputStream ? mInputStream->dropouts() : mStoppedRunDropouts;
}

void Recorder::stop() {
    mIsRecording = false;
    if (mInputStream) {
        mInputStream->stop(); // returns after the callback in progress
        mStoppedRunDropouts = mInputStream->dropouts();
        if (mStoppedRunDropouts > 0)
            SystemLog("Recorder - the input stream lost sound %llu times",
                      (unsigned long long)mStoppedRunDropouts);
    }
    mInputStream.reset();
    mInputStreamRunning = false;

    // Nothing appends any more: settle an emptying request the audio thread never saw,
    // and drop meter messages of the run so that none follows its end message.
    if (mRecordingResets.load(std::memory_order_relaxed) !=
        mAcknowledgedResets.load(std::memory_order_acquire))
        clearRecording();
    mTestingMeterPending.store(false, std::memory_order_relaxed);
    mRecordingMeterPending.store(false, std::memory_order_relaxed);
    mStreamFailed.store(false, std::memory_order_relaxed);

    if (mIsTesting.load(std::memory_order_relaxed))
        rEngine->testingInputEnded();
    else
        rEngine->recordingEnded(rCurrentOutputChannel);
    rCurrentInputChannel = nullptr;
    rCurrentOutputChannel = nullptr;
    mIsTesting.store(true, std::memory_order_release);
}

void Recorder::setTesting(bool testing) {
    if (!testing) {
        if (mInputStreamRunning)
            mRecordingResets.fetch_add(1, std::memory_order_release); // the audio thread empties it
        else
            clearRecording();
    }
    // Released after the emptying request: a block that sees recording mode sees the request too.
    mIsTesting.store(testing, std::memory_order_release);
}

void Recorder::clearRecording() {
    const uint32_t resets = mRecordingResets.load(std::memory_order_relaxed);
    mSeenResets = resets;
    mRecordedFrames.store(0, std::memory_order_relaxed);
    mRecordingOverflowed.store(false, std::memory_order_relaxed);
    mAcknowledgedResets.store(resets, std::memory_order_release);
}

std::span<float> Recorder::recording() {
    // An emptying request the audio thread has not carried out yet: the recording is empty.
    if (mRecordingResets.load(std::memory_order_relaxed) !=
        mAcknowledgedResets.load(std::memory_order_acquire))
        return {};
    const size_t frames = std::min(mRecordedFrames.load(std::memory_order_acquire), mRecording.size());
    return {mRecording.data(), frames};
}

void Recorder::storeChunk(const float* const* channels, uint32_t channelCount, uint32_t frameCount) {
    const uint32_t microphone = mMicrophoneIndex;
    if (microphone >= channelCount) // the microphone channel is not on this device
        return;
    const float* samples = channels[microphone];

    // The largest sample value, from 0: negative samples never raise it.
    float peak = mMeterPeak;
    for (uint32_t i = 0; i < frameCount; ++i)
        peak = std::max(peak, samples[i]);
    mMeterPeak = peak;
    mMeterFrames += frameCount;
    if (mMeterFrames >= mMeterWindowFrames) {
        float level = float(20.0 * std::log10(std::min(double(peak), 1.0)));
        if (!(level >= -50.0f))
            level = -50.0f;
        mCurrentMeter.store((level + 50.0f) / 50.0f, std::memory_order_relaxed);
        mMeterPeak = 0.0f;
        mMeterFrames = 0;
    }

    if (mIsTesting.load(std::memory_order_acquire)) {
        if (ReachesFullScale(samples, frameCount))
            mReachedFullScale.store(true, std::memory_order_relaxed);
        if (!mTestingMeterPending.exchange(true, std::memory_order_relaxed))
            mWakeup.wake();
    } else {
        append(samples, frameCount);
        if (!mRecordingMeterPending.exchange(true, std::memory_order_relaxed))
            mWakeup.wake();
    }
}

void Recorder::append(const float* samples, uint32_t frameCount) {
    const uint32_t resets = mRecordingResets.load(std::memory_order_acquire);
    if (resets != mSeenResets) {
        mSeenResets = resets;
        mRecordedFrames.store(0, std::memory_order_relaxed);
        mRecordingOverflowed.store(false, std::memory_order_relaxed);
        mAcknowledgedResets.store(resets, std::memory_order_release);
    }
    // Only this thread writes the count while the run lasts.
    const size_t frames = mRecordedFrames.load(std::memory_order_relaxed);
    const size_t room = mRecording.size() - std::min(frames, mRecording.size());
    const size_t taken = std::min<size_t>(frameCount, room);
    if (taken > 0)
        std::memcpy(mRecording.data() + frames, samples, taken * sizeof(float));
    if (taken < frameCount)
        mRecordingOverflowed.store(true, std::memory_order_release);
    // Released after the samples: a reader that sees the count sees them.
    mRecordedFrames.store(frames + taken, std::memory_order_release);
}

void Recorder::streamFailed() {
    mStreamFailed.store(true, std::memory_order_release);
    mWakeup.wake();
}

void Recorder::handleWakeup() {
    // A meter reaches the Engine only in its own mode: a block of the input
    // test that arrives after the switch to recording is not reported.
    const bool testing = mIsTesting.load(std::memory_order_relaxed);
    if (mTestingMeterPending.exchange(false, std::memory_order_relaxed) && testing)
        rEngine->updateTestingMeter();
    if (mRecordingMeterPending.exchange(false, std::memory_order_relaxed) && !testing)
        rEngine->updateRecordingMeter();
    // The input device has gone (or the sound server): the run ends as if stopped.
    if (mStreamFailed.exchange(false, std::memory_order_acquire) && mIsRecording) {
        SystemLog("Recorder - the input stream has ended: its device is gone");
        stop();
    }
}
