/*
 * An in-memory AudioSystem for tests in which nothing plays by itself. The test calls pull to make
 * a device's running stream render block by block. Each block is appended to that device's played
 * buffers so the test can inspect it. Devices are never removed, and each id is its position plus
 * one, so played, clearPlayed, reservePlayed and bufferSeconds index by id - 1 and still reach
 * unplugged devices. Lookups through find skip unplugged devices. A device has at most one running
 * stream. unplug fails that stream and hides the device. runDry only adds to the stream's dropout
 * count.
 */
#include "tests/audio/PullAudioSystem.h"

#include <algorithm>

namespace roomfit::test {

// running points to the started stream without owning it. started counts starts from the stopped
// state. played grows by one whole block per channel on each render.
struct PullAudioSystem::Device {
    AudioDeviceID id = 0;
    std::string name;
    AudioStreamFormat format;
    bool present = true;
    Stream* running = nullptr;
    int started = 0;
    double bufferSeconds = 0.0;
    std::vector<std::vector<float>> played;
};

class PullAudioSystem::Stream : public AudioStream {
public:
    // Each channel gets a scratch buffer of one block. Their data pointers are collected once for
    // the render callback and stay valid because the buffers are never resized.
    Stream(Device& device, AudioRenderCallback render, AudioStreamFailedCallback failed, void* context)
        : mDevice(device), mFormat(device.format), mRender(render), mFailed(failed), mContext(context),
          mBuffers(device.format.channelCount, std::vector<float>(device.format.maxFramesPerBlock)) {
        for (auto& buffer : mBuffers)
            mPointers.push_back(buffer.data());
    }
    // Stopping here means the device never keeps a pointer to a destroyed stream.
    ~Stream() override { stop(); }

    const AudioStreamFormat& format() const override { return mFormat; }
    // Only stored on the device for bufferSeconds() to report; rendering ignores it.
    void setBufferSeconds(double seconds) override { mDevice.bufferSeconds = seconds; }
    uint64_t dropouts() const override { return mDropouts; }
    bool start() override {
        // Refused while the device is unplugged or another stream is running. Starting an already
        // running stream returns true without counting again or resetting dropouts.
        if (!mDevice.present || (mDevice.running && mDevice.running != this))
            return false;
        if (!mDevice.running) {
            ++mDevice.started;
            mDropouts = 0;
        }
        mDevice.running = this;
        return true;
    }
    void stop() override {
        if (mDevice.running == this)
            mDevice.running = nullptr;
    }

    void renderBlock() {
        const uint32_t frames = mFormat.maxFramesPerBlock;
        // Zeroing first makes a callback that writes nothing yield silence. A full block is always
        // appended.
        for (auto& buffer : mBuffers)
            std::fill(buffer.begin(), buffer.end(), 0.0f);
        mRender(mContext, mPointers.data(), mFormat.channelCount, frames);
        for (uint32_t c = 0; c < mFormat.channelCount; ++c)
            mDevice.played[c].insert(mDevice.played[c].end(), mBuffers[c].begin(), mBuffers[c].end());
    }
    void runDry(uint64_t times) { mDropouts += times; }
    void fail() {
        // Stops before calling back, so the failure callback sees the device not running.
        stop();
        if (mFailed)
            mFailed(mContext);
    }

private:
    Device& mDevice;
    AudioStreamFormat mFormat;
    AudioRenderCallback mRender;
    AudioStreamFailedCallback mFailed;
    void* mContext;
    std::vector<std::vector<float>> mBuffers;
    std::vector<float*> mPointers;
    uint64_t mDropouts = 0;
};

PullAudioSystem::PullAudioSystem() = default;
PullAudioSystem::~PullAudioSystem() = default;

AudioDeviceID PullAudioSystem::addOutputDevice(const std::string& name, uint32_t channels, double sampleRate,
                                               uint32_t blockFrames) {
    auto device = std::make_unique<Device>();
    // The third device added gets id 3, matching index 2 in mDevices.
    device->id = AudioDeviceID(mDevices.size() + 1);
    device->name = name;
    device->format = {sampleRate, channels, blockFrames};
    device->played.assign(channels, {});
    mDevices.push_back(std::move(device));
    return mDevices.back()->id;
}

PullAudioSystem::Device* PullAudioSystem::find(AudioDeviceID id) const {
    for (const auto& device : mDevices)
        if (device->id == id && device->present)
            return device.get();
    return nullptr;
}

bool PullAudioSystem::pull(AudioDeviceID id, size_t frames) {
    Device* device = find(id);
    if (!device || !device->running)
        return false;
    // Renders whole blocks, rounding up: 1000 frames with 256-frame blocks render 4 blocks, or
    // 1024 frames. The condition is rechecked each block, so the loop ends if rendering stops the
    // stream. Zero frames render nothing but still return true.
    for (size_t done = 0; done < frames && device->running; done += device->format.maxFramesPerBlock)
        device->running->renderBlock();
    return true;
}

bool PullAudioSystem::isRunning(AudioDeviceID id) const {
    const Device* device = find(id);
    return device && device->running;
}

int PullAudioSystem::startedStreams(AudioDeviceID id) const {
    // Searches unplugged devices too, unlike find.
    for (const auto& device : mDevices)
        if (device->id == id)
            return device->started;
    return 0;
}

const std::vector<std::vector<float>>& PullAudioSystem::played(AudioDeviceID id) const {
    // at() throws std::out_of_range for an id past the last device.
    return mDevices.at(id - 1)->played;
}

void PullAudioSystem::clearPlayed(AudioDeviceID id) {
    for (auto& channel : mDevices.at(id - 1)->played)
        channel.clear();
}

void PullAudioSystem::reservePlayed(AudioDeviceID id, size_t frames) {
    for (auto& channel : mDevices.at(id - 1)->played)
        channel.reserve(channel.size() + frames);
}

void PullAudioSystem::unplug(AudioDeviceID id) {
    // A second unplug does nothing, because find no longer sees the device.
    Device* device = find(id);
    if (!device)
        return;
    if (device->running)
        device->running->fail();
    device->present = false;
}

void PullAudioSystem::runDry(AudioDeviceID id, uint64_t times) {
    if (Device* device = find(id); device && device->running)
        device->running->runDry(times);
}

double PullAudioSystem::bufferSeconds(AudioDeviceID id) const {
    return mDevices.at(id - 1)->bufferSeconds;
}

std::optional<std::vector<AudioDeviceID>> PullAudioSystem::devices() {
    std::vector<AudioDeviceID> ids;
    for (const auto& device : mDevices)
        if (device->present)
            ids.push_back(device->id);
    return ids;
}

std::optional<AudioDeviceInfo> PullAudioSystem::deviceInfo(AudioDeviceID id) {
    const Device* device = find(id);
    if (!device)
        return std::nullopt;
    AudioDeviceInfo info;
    info.name = device->name;
    info.uid = "pull-" + std::to_string(id);
    info.outputStreams = 1;
    for (uint32_t c = 0; c < device->format.channelCount; ++c)
        info.outputChannelNames.push_back("Out " + std::to_string(c + 1));
    info.nominalSampleRate = device->format.sampleRate;
    info.actualSampleRate = device->format.sampleRate;
    // Offers exactly one rate range, collapsed to the current rate.
    info.availableSampleRates = {{device->format.sampleRate, device->format.sampleRate}};
    info.bufferFrameSize = device->format.maxFramesPerBlock;
    return info;
}

bool PullAudioSystem::setNominalSampleRate(AudioDeviceID id, double sampleRate) {
    Device* device = find(id);
    // The rate is assigned only when the device is present and stopped. The result then depends on
    // whether the new rate is positive.
    return device && !device->running && (device->format.sampleRate = sampleRate) > 0.0;
}

std::unique_ptr<AudioStream> PullAudioSystem::openPlaybackStream(AudioDeviceID id, AudioRenderCallback render,
                                                                 AudioStreamFailedCallback failed,
                                                                 void* context) {
    Device* device = find(id);
    // Opening does not start the stream. Several streams may be opened for one device, but start
    // lets only one of them run.
    if (!device || !render)
        return nullptr;
    return std::make_unique<Stream>(*device, render, failed, context);
}

} // namespace roomfit::test
