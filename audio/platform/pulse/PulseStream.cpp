/*
 * Plays or records one PulseAudio stream on a named sink or source, on a fresh PulseConnection
 * made by each start(). start() releases any earlier stream, computes buffer attributes, registers
 * the static callbacks with this object as userdata, connects, and waits under the loop lock until
 * the stream is ready or has failed. stop() unhooks the callbacks, disconnects and releases the
 * stream and the connection. On the loop thread, ReadCallback and WriteCallback convert between
 * the server's interleaved float32 data and mChannelBuffers, in chunks of at most
 * maxFramesPerBlock frames. StateCallback and DropoutCallback keep the ready, failure and dropout
 * state that start() and dropouts() read.
 */
#include "audio/platform/pulse/PulseStream.h"

#include "audio/RealtimeScheduling.h"
#include "control/SystemLog.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int kConnectTimeoutMs = 5000;
} // namespace

// serverBlocks is raised to at least 1 so the server fragment is never zero bytes; the per-channel
// buffers are sized once here, so the callbacks on the loop thread only reuse them.
PulseStream::PulseStream(AudioDirection direction, std::string deviceName, const pa_channel_map& channelMap,
                         double sampleRate, uint32_t blockFrames, uint32_t serverBlocks, Callbacks callbacks)
    : mDirection(direction), mDeviceName(std::move(deviceName)), mChannelMap(channelMap),
      mServerBlocks(std::max<uint32_t>(serverBlocks, 1)), mCallbacks(callbacks) {
    mFormat.sampleRate = sampleRate;
    mFormat.channelCount = channelMap.channels;
    mFormat.maxFramesPerBlock = blockFrames;
    mChannelBuffers.assign(mFormat.channelCount, std::vector<float>(blockFrames, 0.0f));
    for (auto& buffer : mChannelBuffers)
        mChannelPointers.push_back(buffer.data());
}

PulseStream::~PulseStream() {
    stop();
}

bool PulseStream::start() {
    // Starting a started stream first releases the old stream and connection, so each start() runs
    // on a connection of its own.
    stop();
    const bool capture = mDirection == AudioDirection::Input;
    mConnection = std::make_unique<PulseConnection>(capture ? "Roomfit capture" : "Roomfit playback");
    std::string error;
    if (!mConnection->connect(kConnectTimeoutMs, &error)) {
        SystemLog("PulseAudio - could not connect a stream to the sound server: %s", error.c_str());
        // Dropping the connection leaves the object as if never started, so a later stop() returns
        // at once.
        mConnection.reset();
        return false;
    }

    pa_sample_spec spec;
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = uint32_t(mFormat.sampleRate);
    spec.channels = uint8_t(mFormat.channelCount);
    // With float32 frames, stereo is 8 bytes, so 256-frame blocks are 2048 bytes and two server
    // blocks are 4096; the rate was truncated to whole hertz just above.
    const auto frameBytes = uint32_t(pa_frame_size(&spec));
    const uint32_t blockBytes = mFormat.maxFramesPerBlock * frameBytes;
    // What the server moves at a time (PipeWire sizes its whole graph's cycle by it).
    const uint32_t serverBytes = mServerBlocks * blockBytes;

    bool ready = false;
    {
        PulseConnection::Lock lock(*mConnection);
        // StateCallback reads and writes these flags on the loop thread, which is already running
        // after connect, so they are reset under the lock.
        mWasReady = false;
        mFailureReported = false;
        mRealtimeRequested = false; // a new loop thread
        mDropouts.store(0, std::memory_order_relaxed);
        mStream = pa_stream_new(mConnection->context(), capture ? "Roomfit capture" : "Roomfit playback",
                                &spec, &mChannelMap);
        if (mStream) {
            // It is set before connecting, so the ready or failed transition cannot be missed.
            pa_stream_set_state_callback(mStream, StateCallback, this);
            const pa_buffer_attr attributes = bufferAttributes(serverBytes, frameBytes);
            // The stream belongs to its device: when the device goes away the
            // stream fails instead of moving silently to another one.
            const auto flags = pa_stream_flags_t(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
            int result;
            pa_stream_set_overflow_callback(mStream, DropoutCallback, this);
            if (capture) {
                pa_stream_set_read_callback(mStream, ReadCallback, this);
                result = pa_stream_connect_record(mStream, mDeviceName.c_str(), &attributes, flags);
            } else {
                pa_stream_set_underflow_callback(mStream, DropoutCallback, this);
                pa_stream_set_write_callback(mStream, WriteCallback, this);
                result = pa_stream_connect_playback(mStream, mDeviceName.c_str(), &attributes, flags, nullptr,
                                                    nullptr);
            }
            // The wait ends when the stream leaves a good state or has been ready. Success also
            // needs the stream to be READY now, so a timeout, or a stream that became ready and
            // then failed during the wait, gives false.
            if (result == 0)
                ready = mConnection->waitLocked(
                            [this] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(mStream)) || mWasReady; },
                            kConnectTimeoutMs) &&
                        mWasReady && pa_stream_get_state(mStream) == PA_STREAM_READY;
        }
    }
    if (!ready)
        stop();
    return ready;
}

// Example: 0.5 s at 48000 Hz stereo is 24000 frames, or 192000 bytes. A quarter is 48000 bytes,
// already whole 8-byte frames, so fragsize and minreq are 48000 unless blockBytes is larger. The
// seconds are truncated to whole frames, and bufferBytes is never below blockBytes.
pa_buffer_attr PulseStream::bufferAttributes(uint32_t blockBytes, uint32_t frameBytes) const {
    const auto bufferBytes = std::max(blockBytes, uint32_t(mBufferSeconds * mFormat.sampleRate) * frameBytes);
    pa_buffer_attr attributes;
    // Capture: the server holds up to its maximum (seconds) for a reader that
    // runs late, and hands it over in fragments of a quarter of the buffer,
    // so that the level meter keeps moving. Playback: the whole buffer is the
    // latency; the server asks for more whenever a quarter of it has played.
    attributes.maxlength = uint32_t(-1);
    attributes.fragsize = std::max(blockBytes, bufferBytes / 4 / frameBytes * frameBytes);
    attributes.tlength = bufferBytes;
    attributes.prebuf = uint32_t(-1);
    attributes.minreq = std::max(blockBytes, bufferBytes / 4 / frameBytes * frameBytes);
    return attributes;
}

void PulseStream::stop() {
    if (!mConnection)
        return;
    {
        // Callbacks run with the loop locked, so holding the lock means none is in progress.
        PulseConnection::Lock lock(*mConnection);
        if (mStream) {
            // Unhooking first keeps the terminated state that disconnecting produces away from
            // StateCallback, which would otherwise report a deliberate stop as a failure through
            // mCallbacks.failed.
            pa_stream_set_state_callback(mStream, nullptr, nullptr);
            pa_stream_set_read_callback(mStream, nullptr, nullptr);
            pa_stream_set_write_callback(mStream, nullptr, nullptr);
            pa_stream_set_overflow_callback(mStream, nullptr, nullptr);
            pa_stream_set_underflow_callback(mStream, nullptr, nullptr);
            if (PA_STREAM_IS_GOOD(pa_stream_get_state(mStream)))
                pa_stream_disconnect(mStream);
            pa_stream_unref(mStream);
            mStream = nullptr;
        }
    }
    // This runs after the Lock's scope has ended, because the Lock unlocks the mainloop owned by
    // the connection and the connection must outlive it.
    mConnection.reset();
}

void PulseStream::StateCallback(pa_stream* stream, void* userdata) {
    auto* self = static_cast<PulseStream*>(userdata);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        self->mWasReady = true;
        // The loop thread runs our callbacks: it gets what the server's clients get.
        if (!self->mRealtimeRequested) {
            self->mRealtimeRequested = true;
            RequestRealtimeScheduling(kAudioCallbackPriority);
        }
    }
    // A failure is reported once, and only after the stream has been ready. A failure while
    // connecting (mWasReady false) reaches start() through its wait instead, and start() returns
    // false.
    if (!PA_STREAM_IS_GOOD(state) && self->mWasReady && !self->mFailureReported) {
        self->mFailureReported = true;
        if (self->mCallbacks.failed)
            self->mCallbacks.failed(self->mCallbacks.context);
    }
    // Wakes the wait in start() after every state change.
    self->mConnection->signal();
}

// The byte count passed in is ignored; the loop drains everything readable, peeking and dropping
// one fragment at a time.
void PulseStream::ReadCallback(pa_stream* stream, size_t, void* userdata) {
    auto* self = static_cast<PulseStream*>(userdata);
    const size_t frameBytes = sizeof(float) * self->mFormat.channelCount;
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            break;
        // A hole (data == nullptr) is delivered as silence to keep the timing.
        if (!data)
            self->mDropouts.fetch_add(1, std::memory_order_relaxed);
        // For a hole, bytes still gives its length, so deliverCaptured writes that many frames of
        // silence.
        self->deliverCaptured(static_cast<const float*>(data), bytes / frameBytes);
        pa_stream_drop(stream);
    }
}

void PulseStream::DropoutCallback(pa_stream*, void* userdata) {
    static_cast<PulseStream*>(userdata)->mDropouts.fetch_add(1, std::memory_order_relaxed);
}

// Deinterleaves in chunks no larger than the channel buffers: 600 frames with 256-frame blocks
// arrive as 256, 256 and 88. Frame f of channel c is at interleaved[f * channels + c].
void PulseStream::deliverCaptured(const float* interleaved, size_t frames) {
    const uint32_t channels = mFormat.channelCount;
    size_t done = 0;
    while (done < frames) {
        const uint32_t block = uint32_t(std::min<size_t>(frames - done, mFormat.maxFramesPerBlock));
        for (uint32_t c = 0; c < channels; ++c) {
            float* out = mChannelPointers[c];
            if (interleaved) {
                const float* in = interleaved + done * channels + c;
                for (uint32_t i = 0; i < block; ++i)
                    out[i] = in[size_t(i) * channels];
            } else {
                std::fill(out, out + block, 0.0f);
            }
        }
        // The same buffers are refilled for the next chunk, so the data is valid only during the
        // call.
        mCallbacks.capture(mCallbacks.context, mChannelPointers.data(), channels, block);
        done += block;
    }
}

// Fills the server's request in chunks of at most maxFramesPerBlock: a request for 8192 bytes of
// stereo is 1024 frames, taken in four rounds of 256.
void PulseStream::WriteCallback(pa_stream* stream, size_t bytes, void* userdata) {
    auto* self = static_cast<PulseStream*>(userdata);
    const uint32_t channels = self->mFormat.channelCount;
    const size_t frameBytes = sizeof(float) * channels;
    size_t remaining = bytes / frameBytes;
    while (remaining > 0) {
        size_t reserved = std::min<size_t>(remaining, self->mFormat.maxFramesPerBlock) * frameBytes;
        void* data = nullptr;
        // pa_stream_begin_write may change reserved, so the frame count below is taken from what
        // it returned.
        if (pa_stream_begin_write(stream, &data, &reserved) < 0 || !data || reserved < frameBytes)
            break;
        const uint32_t frames =
            uint32_t(std::min<size_t>(reserved / frameBytes, self->mFormat.maxFramesPerBlock));
        // The buffers are zeroed first so that a render callback that writes nothing plays
        // silence.
        for (uint32_t c = 0; c < channels; ++c)
            std::fill(self->mChannelPointers[c], self->mChannelPointers[c] + frames, 0.0f);
        self->mCallbacks.render(self->mCallbacks.context, self->mChannelPointers.data(), channels, frames);
        auto* out = static_cast<float*>(data);
        for (uint32_t c = 0; c < channels; ++c) {
            const float* in = self->mChannelPointers[c];
            for (uint32_t i = 0; i < frames; ++i)
                out[size_t(i) * channels + c] = in[i];
        }
        if (pa_stream_write(stream, data, frames * frameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            break;
        // The subtraction is clamped so remaining cannot wrap if more frames were written than
        // were left.
        remaining -= std::min<size_t>(remaining, frames);
    }
}
