/*
 * Builds a player's output path: a playback stream on a device, a resampler from the 48000 Hz
 * decode rate to the stream's rate, and a matrix mixer from the two decoded channels onto the
 * stream's channels. Call linkOutputDeviceAndOutputUnit first, then setupGraphFormats, which sizes
 * the converter and mixer from the stream's format and sets mFormatsSet. Until that flag is set,
 * start fails and render and updateMixerVolumes return early. Each device cycle, render pulls
 * frames through the converter into the planar mConverted buffer, then mixes them into the cycle's
 * channel buffers.
 */
#include "audio/PlayerOutputGraph.h"

#include "control/SystemLog.h"

#include <algorithm>
#include <cmath>
#include <numbers>

int PlayerOutputGraph::linkOutputDeviceAndOutputUnit(const AudioDevice* device, AudioRenderCallback render,
                                                     AudioStreamFailedCallback failed, void* context,
                                                     double bufferSeconds) {
    if (!device)
        return -1;
    // A failed open leaves mOutputUnit null, so start fails and deviceFormat reports an empty
    // format.
    mOutputUnit = device->openPlaybackStream(render, failed, context);
    if (!mOutputUnit) {
        SystemLog("Player - could not set output device");
        return 1;
    }
    mOutputUnit->setBufferSeconds(bufferSeconds);
    return 0;
}

AudioStreamFormat PlayerOutputGraph::deviceFormat() const {
    return mOutputUnit ? mOutputUnit->format() : AudioStreamFormat{};
}

int PlayerOutputGraph::setupGraphFormats() {
    const AudioStreamFormat format = deviceFormat();
    // A zero or NaN rate, no channels or no block size returns before the converter and mixer are
    // touched.
    if (!(format.sampleRate > 0.0) || format.channelCount == 0 || format.maxFramesPerBlock == 0) {
        SystemLog("Player - could not get output device format");
        return 1;
    }
    if (!mConverter.setup(kDecodeSampleRate, format.sampleRate, format.maxFramesPerBlock)) {
        SystemLog("Player - could not set output format for converter unit: %d", -1);
        return 4;
    }
    // Planar layout: with a 512-frame block, left takes floats 0 to 511 and right starts at 512.
    // Allocating here keeps render free of allocation.
    mConverted.assign(size_t(kDecodeChannels) * format.maxFramesPerBlock, 0.0f);
    mConvertedChannels = {mConverted.data(), mConverted.data() + format.maxFramesPerBlock};
    mMixerUnit = std::make_unique<MatrixMixer>(kDecodeChannels, format.channelCount);
    mOutputChannels.assign(format.channelCount, nullptr);
    mFormatsSet = true;
    return 0;
}

std::array<float, 2> PlayerOutputGraph::BalanceGains(float balance) {
    if (!std::isfinite(balance))
        return {1.0f, 1.0f};
    const double b = std::clamp(double(balance), -1.0, 1.0);
    // Pan angle from 0 (left) to pi/2 (right); sqrt(2) lifts the centre's -3 dB to unity.
    const double angle = (b + 1.0) * std::numbers::pi / 4.0;
    // Worked numbers: balance 0 gives angle pi/4 and both sides 1.414 times 0.707, which is 1.
    // Balance 0.5 gives 3pi/8, so left is 0.54 and right 1.31, clamped to 1. Balance -1 gives left
    // 1 and right 0.
    const double left = std::min(1.0, std::numbers::sqrt2 * std::cos(angle));
    const double right = std::min(1.0, std::numbers::sqrt2 * std::sin(angle));
    return {float(std::max(0.0, left)), float(std::max(0.0, right))};
}

void PlayerOutputGraph::updateMixerVolumes(const std::array<int32_t, 2>& matrix, float masterVolume,
                                           float balance) {
    if (!mFormatsSet) {
        SystemLog("Player - could not get output device format");
        return;
    }
    MatrixMixer& mixer = *mMixerUnit;
    const uint32_t outputs = mixer.outputs();
    if (!mixer.setMasterVolume(masterVolume))
        SystemLog("Player - could not set mixer master volume");
    for (uint32_t input = 0; input < kDecodeChannels; ++input)
        if (!mixer.setInputVolume(input, 1.0f))
            SystemLog("Player - could not set mixer input volume for channel: %u", input);
    const std::array<float, 2> sides = BalanceGains(balance);
    // Every output is silenced first, so only outputs named in matrix keep a gain. If both entries
    // name one output, the right side's gain, set second, remains.
    for (uint32_t o = 0; o < outputs; ++o) {
        mixer.setOutputVolume(o, 0.0f);
        if (int64_t(o) == matrix[0])
            mixer.setOutputVolume(o, sides[0]);
        if (int64_t(o) == matrix[1])
            mixer.setOutputVolume(o, sides[1]);
    }
    // Both inputs' crosspoints are cleared on every output before the routed ones are set, so no
    // earlier routing lingers.
    for (uint32_t o = 0; o < outputs; ++o)
        if (!mixer.setCrosspointVolume(MatrixMixer::CrosspointElement(0, o), 0.0f) ||
            !mixer.setCrosspointVolume(MatrixMixer::CrosspointElement(1, o), 0.0f))
            SystemLog("Player - could not set mixer matrix volume for channel: %u", o);
    // A channel beyond the device's outputs stays unrouted.
    if (matrix[0] >= 0)
        mixer.setCrosspointVolume(MatrixMixer::CrosspointElement(0, uint32_t(matrix[0])), 1.0f);
    if (matrix[1] >= 0)
        mixer.setCrosspointVolume(MatrixMixer::CrosspointElement(1, uint32_t(matrix[1])), 1.0f);
}

bool PlayerOutputGraph::start() {
    return mOutputUnit && mFormatsSet && mOutputUnit->start();
}

void PlayerOutputGraph::stop() {
    if (mOutputUnit)
        mOutputUnit->stop();
}

void PlayerOutputGraph::render(FrameSource source, void* sourceContext, float* const* channels,
                               uint32_t channelCount, uint32_t frames) {
    if (!mFormatsSet || channelCount != mMixerUnit->outputs())
        return; // the buffers arrive zeroed
    // A stream keeps to its block size; should one not, the cycle is served in blocks.
    const size_t block = mConverter.maxOutputFrames();
    // With 1024 frames and a 512-frame block, this makes two passes. The second pass writes from
    // offset 512 of each channel buffer through mOutputChannels.
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min<size_t>(frames - done, block);
        mConverter.process(source, sourceContext, mConvertedChannels[0], mConvertedChannels[1], n);
        for (uint32_t c = 0; c < channelCount; ++c)
            mOutputChannels[c] = channels[c] + done;
        mMixerUnit->process(mConvertedChannels.data(), mOutputChannels.data(), n);
        done += n;
    }
}
