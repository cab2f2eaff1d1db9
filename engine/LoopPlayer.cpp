/*
 * Loops a WAV file through a playback stream. play loads the whole file into memory, opens the
 * device's stream and lets the audio thread pull frames through render. render mixes both sides
 * into the routed outputs and advances a shared, wrapping position. The routing, the volume and
 * the position are atomics that render reads on the audio thread, and stop tears the stream down
 * and queues the end report.
 */
#include "engine/LoopPlayer.h"

#include "audio/MacDevice.h"
#include "core/WavFileIo.h"

namespace {

// Entry point for the stream: context is the LoopPlayer passed when the stream was opened.
void RenderLoopPlayer(void* context, float* const* channels, uint32_t channelCount, uint32_t frameCount) {
    static_cast<LoopPlayer*>(context)->render(channels, channelCount, frameCount);
}

// Stream failures are ignored; the player keeps its stream until stop.
void LoopStreamFailed(void*) {}

} // namespace

LoopPlayer::LoopPlayer(std::function<void()> started, std::function<void()> ended)
    : mStarted(std::move(started)), mEnded(std::move(ended)) {
    mMatrix[0] = 0;
    mMatrix[1] = 1;
}

LoopPlayer::~LoopPlayer() {
    if (mStream)
        mStream->stop();
}

// A new device resets the routing to outputs 0 and 1.
void LoopPlayer::setDevice(MacDevice* device) {
    rDevice = device;
    const int32_t routing[2] = {0, 1};
    setMatrix(routing);
}

void LoopPlayer::setMatrix(const int32_t* matrix) {
    mMatrix[0].store(matrix[0]);
    mMatrix[1].store(matrix[1]);
}

double LoopPlayer::overallDurationInSeconds() const {
    return mSampleRate > 0.0 ? double(mSignal[0].size()) / mSampleRate : 0.0;
}

void LoopPlayer::play() {
    if (mStream || !rDevice)
        return;
    std::string error;
    WavChannel channel;
    if (!ReadWavChannel(mFilePath, 0, SIZE_MAX, channel, error) || channel.samples.empty())
        return;
    mSampleRate = channel.sampleRate;
    mSignal[0] = std::move(channel.samples);
    mSignal[1].clear();
    // The second channel is read only when the file has one; otherwise render plays channel 0 on
    // both sides.
    if (channel.channels > 1 && ReadWavChannel(mFilePath, 1, SIZE_MAX, channel, error))
        mSignal[1] = std::move(channel.samples);
    // A remembered position past the end of this file restarts at 0, and it is used only once.
    mPosition.store(mResumePosition < mSignal[0].size() ? mResumePosition : 0);
    mResumePosition = 0;
    auto stream = rDevice->audioDevice().openPlaybackStream(RenderLoopPlayer, LoopStreamFailed, this);
    // On failure nothing is reported and isPlaying stays false.
    if (!stream || !stream->start())
        return;
    mStream = std::move(stream);
    if (mStarted)
        QMetaObject::invokeMethod(&mReportContext, mStarted, Qt::QueuedConnection);
}

void LoopPlayer::stop() {
    if (!mStream)
        return;
    mStream->stop();
    mStream.reset();
    if (mEnded)
        QMetaObject::invokeMethod(&mReportContext, mEnded, Qt::QueuedConnection);
}

void LoopPlayer::rememberFilePosition() {
    // Only a running stream has a position worth keeping; the next play resumes from it.
    if (mStream)
        mResumePosition = mPosition.load();
}

// Adds into channels rather than overwriting them. length is never 0 here, because play starts a
// stream only when it has samples. Example: with length 48000, position 47900 and 256 frames, it
// reads samples 47900 to 47999, then 0 to 155, and stores 156.
void LoopPlayer::render(float* const* channels, uint32_t channelCount, uint32_t frameCount) {
    const size_t length = mSignal[0].size();
    const float volume = mMasterVolume.load(std::memory_order_relaxed);
    uint64_t position = mPosition.load(std::memory_order_relaxed);
    for (size_t side = 0; side < 2; ++side) {
        const int32_t output = mMatrix[side].load(std::memory_order_relaxed);
        const std::vector<float>& signal = mSignal[side].empty() ? mSignal[0] : mSignal[side];
        // Negative outputs and outputs the device does not have are skipped.
        if (output < 0 || uint32_t(output) >= channelCount)
            continue;
        for (uint32_t frame = 0; frame < frameCount; ++frame)
            channels[output][frame] += volume * signal[(position + frame) % length];
    }
    mPosition.store((position + frameCount) % length, std::memory_order_relaxed);
}
