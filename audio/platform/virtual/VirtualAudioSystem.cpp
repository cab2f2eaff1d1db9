/*
 * Simulates audio devices in software, all driven by one clock thread. Each device advances in
 * blocks of bufferFrames at its sample rate. clockLoop picks the device whose next block ends
 * earliest in virtual time, waits for the matching steady_clock time scaled by mSpeed, then calls
 * processBlockLocked. That runs the device's playback streams and mixes them, passes the mix
 * through the room convolver into a ring that the room's input device reads on its own schedule
 * with noise added, and then runs the capture callbacks. mMutex guards devices, room, stream lists
 * and timing, and the clock thread holds it while callbacks run.
 */
#include "audio/platform/virtual/VirtualAudioSystem.h"

#include "audio/RealtimeScheduling.h"
#include "audio/platform/virtual/VirtualRoomConvolver.h"
#include "audio/platform/virtual/VirtualStream.h"
#include "audio/platform/virtual/WhiteNoise.h"

#include <algorithm>
#include <cmath>

namespace {

using Clock = std::chrono::steady_clock;

// A clock that falls this far behind (a busy machine) skips ahead instead of
// racing to catch up: like a real device it never runs faster than its rate,
// and it never holds the lock for long. The devices pause together, so the
// room stays whole; a stall longer than a stream's buffer would have cost a
// real device its sound, and counts as a dropout of that stream.
constexpr std::chrono::milliseconds kMaximumLag(20);

// Per-channel storage plus a pointer array in the float* const* form the callbacks take; the
// pointers address the vectors' data, so allocate() rebuilds them whenever the sizes change.
struct ChannelBuffers {
    std::vector<std::vector<float>> samples;
    std::vector<float*> pointers;

    void allocate(size_t channels, uint32_t frames) {
        samples.assign(channels, std::vector<float>(frames, 0.0f));
        pointers.clear();
        for (auto& channel : samples)
            pointers.push_back(channel.data());
    }
    void clear() {
        for (auto& channel : samples)
            std::fill(channel.begin(), channel.end(), 0.0f);
    }
};

} // namespace

// A device's next block ends at (frames + bufferFrames) / sampleRate seconds of virtual time, the
// key clockLoop orders devices by.
struct VirtualAudioSystem::Device {
    AudioDeviceID id = 0;
    VirtualDeviceSpec spec;
    uint64_t frames = 0;                 // processed so far
    uint64_t capturedBlocks = 0;         // for the drop hook
    std::vector<VirtualStream*> streams; // running, both directions
    ChannelBuffers inputs;               // what the device captures in one block
    ChannelBuffers outputs;              // the mix of its playback streams in one block
};

struct VirtualAudioSystem::RoomState {
    AudioDeviceID outputDevice = 0;
    AudioDeviceID inputDevice = 0;
    uint32_t inputChannel = 1;
    float noiseLevel = 0.0f;
    WhiteNoise noise;
    std::unique_ptr<VirtualRoomConvolver> convolver;
    std::vector<float> heard; // one output block of the convolver
    // A FIFO between the speaker device and the microphone device, which may use different block
    // sizes and are processed at different times.
    std::vector<float> ring;  // what the microphone has yet to capture
    size_t ringRead = 0;
    size_t ringCount = 0;

    // When the ring is full, the oldest sample goes first: a ring of 4 holding 4 advances
    // ringRead, writes at (ringRead + 3) % 4, and keeps ringCount at 4.
    void push(const float* samples, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            if (ringCount == ring.size()) { // the microphone does not keep up: drop the oldest
                ringRead = (ringRead + 1) % ring.size();
                --ringCount;
            }
            ring[(ringRead + ringCount) % ring.size()] = samples[i];
            ++ringCount;
        }
    }
    // An empty ring gives zeros, so the microphone hears silence until the speakers have played.
    void pop(float* destination, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            if (ringCount == 0) {
                destination[i] = 0.0f;
                continue;
            }
            destination[i] = ring[ringRead];
            ringRead = (ringRead + 1) % ring.size();
            --ringCount;
        }
    }
};

std::unique_ptr<VirtualAudioSystem> VirtualAudioSystem::createWithDefaultDevices() {
    auto system = std::make_unique<VirtualAudioSystem>();
    VirtualDeviceSpec speakers;
    speakers.name = "Virtual Speakers";
    speakers.uid = "virtual-speakers";
    speakers.outputChannelNames = {"Left", "Right"};
    VirtualDeviceSpec microphone;
    microphone.name = "Virtual Microphone";
    microphone.uid = "virtual-microphone";
    microphone.inputChannelNames = {"Microphone"};
    const AudioDeviceID speakersID = system->addDevice(speakers);
    const AudioDeviceID microphoneID = system->addDevice(microphone);
    system->setRoom(VirtualRoom::Demo(speakersID, microphoneID, speakers.sampleRate));
    return system;
}

// The clock thread starts at once and sleeps until a stream runs.
VirtualAudioSystem::VirtualAudioSystem() : mClock([this] { clockLoop(); }) {}

// mQuit is set under the lock before notifying, so the clock thread cannot miss it between its
// check and its wait.
VirtualAudioSystem::~VirtualAudioSystem() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mQuit = true;
    }
    mWake.notify_all();
    mClock.join();
}

VirtualAudioSystem::Device* VirtualAudioSystem::findLocked(AudioDeviceID id) const {
    for (const auto& device : mDevices)
        if (device->id == id)
            return device.get();
    return nullptr;
}

std::optional<std::vector<AudioDeviceID>> VirtualAudioSystem::devices() {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<AudioDeviceID> ids;
    for (const auto& device : mDevices)
        ids.push_back(device->id);
    return ids;
}

std::optional<AudioDeviceInfo> VirtualAudioSystem::deviceInfo(AudioDeviceID id) {
    std::lock_guard<std::mutex> lock(mMutex);
    const Device* device = findLocked(id);
    if (!device)
        return std::nullopt;
    AudioDeviceInfo info;
    info.name = device->spec.name;
    info.uid = device->spec.uid;
    info.inputChannelNames = device->spec.inputChannelNames;
    info.outputChannelNames = device->spec.outputChannelNames;
    // The device has one stream in each direction that has channels; each available rate becomes a
    // range whose minimum and maximum are equal.
    info.inputStreams = info.inputChannelNames.empty() ? 0 : 1;
    info.outputStreams = info.outputChannelNames.empty() ? 0 : 1;
    info.nominalSampleRate = device->spec.sampleRate;
    info.actualSampleRate = device->spec.sampleRate;
    for (double rate : device->spec.availableSampleRates)
        info.availableSampleRates.push_back({rate, rate});
    info.bufferFrameSize = device->spec.bufferFrames;
    info.transportType = FourCharCode("virt");
    return info;
}

// Aligns a device with the others: 2.5 s of virtual time at 48000 Hz is 120000 frames. Starting at
// 0 would put its blocks in the past, and clockLoop would run them back to back, counting each as
// a stall.
uint64_t VirtualAudioSystem::framesAtVirtualTimeLocked(const Device& device) const {
    return uint64_t(std::llround(mVirtualTime * device.spec.sampleRate));
}

// Asking for the current rate succeeds even while streams run. Any other rate must be listed and
// needs no running streams; frames are then recomputed so the device stays aligned in virtual
// time.
bool VirtualAudioSystem::setNominalSampleRate(AudioDeviceID id, double sampleRate) {
    std::lock_guard<std::mutex> lock(mMutex);
    Device* device = findLocked(id);
    if (!device)
        return false;
    if (device->spec.sampleRate == sampleRate)
        return true;
    const auto& rates = device->spec.availableSampleRates;
    if (std::find(rates.begin(), rates.end(), sampleRate) == rates.end() || !device->streams.empty())
        return false;
    device->spec.sampleRate = sampleRate;
    device->frames = framesAtVirtualTimeLocked(*device);
    return true;
}

void VirtualAudioSystem::setDeviceListListener(AudioDeviceListListener listener, void* context) {
    std::lock_guard<std::mutex> lock(mListenerMutex);
    mListener = listener;
    mListenerContext = context;
}

// Call sites reach this only after releasing mMutex, so the listener can query the system.
void VirtualAudioSystem::notifyListener() {
    std::lock_guard<std::mutex> lock(mListenerMutex);
    if (mListener)
        mListener(mListenerContext);
}

AudioDeviceID VirtualAudioSystem::addDevice(const VirtualDeviceSpec& spec) {
    AudioDeviceID id;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        auto device = std::make_unique<Device>();
        id = mNextID++;
        device->id = id;
        device->spec = spec;
        // Each block has at least one frame: a zero-frame block would leave the device's end time
        // unchanged, and clockLoop would pick it forever.
        device->spec.bufferFrames = std::max<uint32_t>(spec.bufferFrames, 1);
        if (device->spec.uid.empty())
            device->spec.uid = "virtual-" + std::to_string(id);
        device->frames = framesAtVirtualTimeLocked(*device);
        device->inputs.allocate(spec.inputChannelNames.size(), device->spec.bufferFrames);
        device->outputs.allocate(spec.outputChannelNames.size(), device->spec.bufferFrames);
        device->streams.reserve(8);
        mDevices.push_back(std::move(device));
    }
    notifyListener();
    return id;
}

bool VirtualAudioSystem::removeDevice(AudioDeviceID id) {
    std::unique_ptr<RoomState> removedRoom; // destroyed after the lock: it frees FFT plans
    std::unique_ptr<Device> removed;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        const auto it =
            std::find_if(mDevices.begin(), mDevices.end(), [id](const auto& d) { return d->id == id; });
        if (it == mDevices.end())
            return false;
        // Streams still running on the device are stopped, and their failed callbacks run here
        // with mMutex held. They leave mRunningStreams so that the clock can sleep.
        for (VirtualStream* stream : (*it)->streams) {
            stream->running = false;
            --mRunningStreams;
            if (stream->callbacks().failed)
                stream->callbacks().failed(stream->callbacks().context);
        }
        // removed and removedRoom were declared before the lock, so they are destroyed after it is
        // released, when the function returns.
        removed = std::move(*it);
        mDevices.erase(it);
        // A room that uses the device at either end is dropped with it.
        if (mRoom && (mRoom->outputDevice == id || mRoom->inputDevice == id))
            removedRoom = std::move(mRoom);
    }
    notifyListener();
    return true;
}

bool VirtualAudioSystem::setRoom(const VirtualRoom& room) {
    uint32_t blockFrames = 0;
    uint32_t outputChannels = 0;
    uint32_t inputBlockFrames = 0;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        const Device* output = findLocked(room.outputDevice);
        const Device* input = findLocked(room.inputDevice);
        // inputChannel is 1-based: a microphone with one input channel accepts only 1.
        if (!output || !input || output->spec.outputChannelNames.empty() || room.inputChannel == 0 ||
            room.inputChannel > input->spec.inputChannelNames.size())
            return false;
        blockFrames = output->spec.bufferFrames;
        inputBlockFrames = input->spec.bufferFrames;
        outputChannels = uint32_t(output->spec.outputChannelNames.size());
    }

    // Gain and delay folded into each channel's response; built outside the lock.
    std::vector<std::vector<float>> responses(outputChannels);
    // Paths beyond the output channel count are ignored, and channels without a path get an empty
    // response. Delay 3, gain 0.5 and impulse response [1, 0.2] give [0, 0, 0, 0.5, 0.1].
    for (uint32_t k = 0; k < outputChannels && k < room.paths.size(); ++k) {
        const VirtualRoomPath& path = room.paths[k];
        responses[k].assign(path.delayFrames, 0.0f);
        for (float sample : path.impulseResponse)
            responses[k].push_back(sample * path.gain);
    }
    auto state = std::make_unique<RoomState>();
    state->outputDevice = room.outputDevice;
    state->inputDevice = room.inputDevice;
    state->inputChannel = room.inputChannel;
    state->noiseLevel = room.noiseLevel;
    state->noise = WhiteNoise(room.noiseSeed);
    state->convolver = std::make_unique<VirtualRoomConvolver>(responses, blockFrames);
    state->heard.assign(blockFrames, 0.0f);
    // The ring holds four of each side's blocks together: 256- and 512-frame blocks give 3072
    // samples.
    state->ring.assign(4 * size_t(blockFrames + inputBlockFrames), 0.0f);

    std::unique_ptr<RoomState> previous;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        const Device* output = findLocked(room.outputDevice);
        // Checked again because the devices may have been removed while the state was built
        // outside the lock.
        if (!output || !findLocked(room.inputDevice) || output->spec.bufferFrames != blockFrames)
            return false;
        // previous was declared before the guard, so the old room is destroyed after the lock is
        // released.
        previous = std::move(mRoom);
        mRoom = std::move(state);
    }
    return true;
}

void VirtualAudioSystem::clearRoom() {
    std::unique_ptr<RoomState> previous;
    std::lock_guard<std::mutex> lock(mMutex);
    // The guard is declared after previous, so it unlocks first and the old room is freed outside
    // the lock.
    previous = std::move(mRoom);
}

void VirtualAudioSystem::setSpeed(double speed) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // A speed of zero or below falls back to 1.0. Rebasing applies the new speed from the
        // current virtual time without a jump, and the notify wakes a wait that was computed with
        // the old speed.
        mSpeed = speed > 0.0 ? speed : 1.0;
        mRebase = true;
    }
    mWake.notify_all();
}

double VirtualAudioSystem::speed() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSpeed;
}

double VirtualAudioSystem::skippedSeconds() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSkippedSeconds;
}

void VirtualAudioSystem::setCaptureDropInterval(uint32_t blocks) {
    std::lock_guard<std::mutex> lock(mMutex);
    // 0 turns the hook off; N loses every Nth block captured on each device.
    mCaptureDropInterval = blocks;
}

uint64_t VirtualAudioSystem::processedFrames(AudioDeviceID id) const {
    std::lock_guard<std::mutex> lock(mMutex);
    const Device* device = findLocked(id);
    return device ? device->frames : 0;
}

std::unique_ptr<AudioStream> VirtualAudioSystem::openStream(AudioDeviceID id, AudioDirection direction,
                                                            AudioCaptureCallback capture,
                                                            AudioRenderCallback render,
                                                            AudioStreamFailedCallback failed, void* context) {
    AudioStreamFormat format;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        const Device* device = findLocked(id);
        if (!device)
            return nullptr;
        const auto& names = direction == AudioDirection::Input ? device->spec.inputChannelNames
                                                               : device->spec.outputChannelNames;
        if (names.empty())
            return nullptr;
        format.sampleRate = device->spec.sampleRate;
        format.channelCount = uint32_t(names.size());
        format.maxFramesPerBlock = device->spec.bufferFrames;
    }
    return std::make_unique<VirtualStream>(*this, id, direction, format,
                                           VirtualStream::Callbacks{capture, render, failed, context});
}

std::unique_ptr<AudioStream> VirtualAudioSystem::openCaptureStream(AudioDeviceID device,
                                                                   AudioCaptureCallback capture,
                                                                   AudioStreamFailedCallback failed,
                                                                   void* context) {
    // A callback is required because processBlockLocked calls the capture callback without
    // checking it; the same holds for render below.
    if (!capture)
        return nullptr;
    return openStream(device, AudioDirection::Input, capture, nullptr, failed, context);
}

std::unique_ptr<AudioStream> VirtualAudioSystem::openPlaybackStream(AudioDeviceID device,
                                                                    AudioRenderCallback render,
                                                                    AudioStreamFailedCallback failed,
                                                                    void* context) {
    if (!render)
        return nullptr;
    return openStream(device, AudioDirection::Output, nullptr, render, failed, context);
}

bool VirtualAudioSystem::startStream(VirtualStream* stream) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (stream->running)
            return true;
        Device* device = findLocked(stream->device());
        // A device that changed its rate since the stream was opened would deliver another format.
        if (!device || device->spec.sampleRate != stream->format().sampleRate)
            return false;
        device->streams.push_back(stream);
        stream->clearDropouts();
        stream->running = true;
        // The notify below wakes the clock thread, which may be asleep with no running streams.
        ++mRunningStreams;
    }
    mWake.notify_all();
    return true;
}

void VirtualAudioSystem::stopStream(VirtualStream* stream) {
    // The clock thread runs callbacks with the mutex held, so none is in progress once we have it.
    std::lock_guard<std::mutex> lock(mMutex);
    // removeDevice has already marked the streams of a removed device stopped, so they return
    // here.
    if (!stream->running)
        return;
    stream->running = false;
    --mRunningStreams;
    if (Device* device = findLocked(stream->device()))
        device->streams.erase(std::remove(device->streams.begin(), device->streams.end(), stream),
                              device->streams.end());
}

void VirtualAudioSystem::clockLoop() {
    RequestRealtimeScheduling(kAudioCallbackPriority);
    std::unique_lock<std::mutex> lock(mMutex);
    // wallStart and virtualStart tie a virtual time to a wall time, so a block ending at nextEnd
    // is due at wallStart + (nextEnd - virtualStart) / mSpeed. With virtualStart 10 s, nextEnd
    // 10.01 s and speed 2, that is 5 ms after wallStart.
    Clock::time_point wallStart;
    double virtualStart = 0.0;
    while (!mQuit) {
        if (mRunningStreams == 0) {
            // While idle the devices do not advance, and the rebase keeps the idle time out of
            // later due times.
            mRebase = true;
            mWake.wait(lock);
            continue;
        }
        if (mRebase) {
            wallStart = Clock::now();
            virtualStart = mVirtualTime;
            mRebase = false;
        }
        Device* next = nullptr;
        double nextEnd = 0.0;
        // Once any stream runs, every device advances, even one without streams; on equal end
        // times the first device in the list wins.
        for (const auto& device : mDevices) {
            const double end = double(device->frames + device->spec.bufferFrames) / device->spec.sampleRate;
            if (!next || end < nextEnd) {
                next = device.get();
                nextEnd = end;
            }
        }
        if (!next) {
            mWake.wait(lock);
            continue;
        }
        // A block is delivered once its last frame has "happened".
        const auto due = wallStart + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>((nextEnd - virtualStart) / mSpeed));
        const auto now = Clock::now();
        if (now < due) {
            // After waking, the next block is chosen again, because a started or stopped stream, a
            // new device or a speed change may alter it.
            mWake.wait_until(lock, due);
            continue;
        }
        // Past the lag limit the block still runs once, but later due times are measured from now.
        // The stall in wall time is added to mSkippedSeconds, and each stream whose buffer is
        // shorter than the stall gets a dropout.
        if (now - due > kMaximumLag) {
            mRebase = true;
            const double stalled = std::chrono::duration<double>(now - due).count();
            mSkippedSeconds += stalled;
            for (const auto& device : mDevices)
                for (VirtualStream* stream : device->streams)
                    if (stalled > stream->bufferSeconds())
                        stream->noteDropout();
        }
        processBlockLocked(*next);
        next->frames += next->spec.bufferFrames;
        mVirtualTime = std::max(mVirtualTime, nextEnd);
    }
}

// Outputs run before inputs, so a device that is both the room's output and its input receives its
// own block in the same call.
void VirtualAudioSystem::processBlockLocked(Device& device) {
    const uint32_t frames = device.spec.bufferFrames;
    RoomState* room = mRoom.get();

    const auto outputChannels = uint32_t(device.outputs.samples.size());
    const bool feedsRoom = room && room->outputDevice == device.id;
    if (outputChannels > 0) {
        device.outputs.clear();
        for (VirtualStream* stream : device.streams) {
            if (stream->direction() != AudioDirection::Output)
                continue;
            // Each stream renders into its own zeroed buffers, which are then added into the
            // device mix, so several playback streams sum.
            float* const* buffers = stream->channelBuffers();
            for (uint32_t c = 0; c < outputChannels; ++c)
                std::fill(buffers[c], buffers[c] + frames, 0.0f);
            stream->callbacks().render(stream->callbacks().context, buffers, outputChannels, frames);
            for (uint32_t c = 0; c < outputChannels; ++c)
                for (uint32_t i = 0; i < frames; ++i)
                    device.outputs.pointers[c][i] += buffers[c][i];
        }
        if (feedsRoom) {
            // The convolver takes every output channel and writes one block of what the microphone
            // hears.
            room->convolver->process(device.outputs.pointers.data(), room->heard.data());
            room->push(room->heard.data(), frames);
        }
    }

    const auto inputChannels = uint32_t(device.inputs.samples.size());
    if (inputChannels > 0) {
        device.inputs.clear();
        if (room && room->inputDevice == device.id) {
            // Only the room's channel, converted from 1-based, receives sound and noise; the other
            // input channels stay silent.
            float* microphone = device.inputs.pointers[room->inputChannel - 1];
            room->pop(microphone, frames);
            room->noise.add(microphone, frames, room->noiseLevel);
        }
        ++device.capturedBlocks;
        // With an interval of 4, blocks 4, 8, 12 and so on are lost: each input stream on the
        // device gets a dropout instead of its callback.
        const bool lost = mCaptureDropInterval > 0 && device.capturedBlocks % mCaptureDropInterval == 0;
        for (VirtualStream* stream : device.streams) {
            if (stream->direction() != AudioDirection::Input)
                continue;
            if (lost)
                stream->noteDropout();
            else
                stream->callbacks().capture(stream->callbacks().context, device.inputs.pointers.data(),
                                            inputChannels, frames);
        }
    }
}
