#pragma once

#include <cstdint>

// What a stream delivers or asks for: non-interleaved 32-bit floats, one
// buffer per channel, never more than maxFramesPerBlock frames per call.
struct AudioStreamFormat {
    double sampleRate = 0;
    uint32_t channelCount = 0;
    uint32_t maxFramesPerBlock = 0;
};

// Called on the backend's audio thread with one captured block. Must not
// allocate, lock or wait.
using AudioCaptureCallback = void (*)(void* context, const float* const* channels, uint32_t channelCount,
                                      uint32_t frameCount);

// Called on the backend's audio thread to fill one block for playback; the
// buffers arrive zeroed. Must not allocate, lock or wait.
using AudioRenderCallback = void (*)(void* context, float* const* channels, uint32_t channelCount,
                                     uint32_t frameCount);

// Called once, on a backend thread, when a running stream ends by itself
// (its device went away, the sound server is gone). The stream delivers no
// more blocks; its owner still calls stop. Must not call into the stream.
using AudioStreamFailedCallback = void (*)(void* context);

// The buffer each job asks of the sound server: a measurement cares only
// about continuity (a loaded machine may keep us waiting this long without a
// gap), a listener switching filters on and off about latency.
constexpr double kMeasurementBufferSeconds = 0.5;
constexpr double kListeningBufferSeconds = 0.1;

// One capture or playback stream on one device. Created stopped; start and
// stop run on the owner's thread.
class AudioStream {
public:
    virtual ~AudioStream() = default;

    virtual const AudioStreamFormat& format() const = 0;

    // How long the stream may wait for us before sound is lost; from the next start.
    virtual void setBufferSeconds(double seconds) = 0;

    // Interruptions since the last start: buffers the server or the device
    // ran out of (playback) or overran (capture), and gaps in what was
    // captured. Any thread.
    virtual uint64_t dropouts() const = 0;

    // Returns false when the stream could not be started; it then delivers nothing.
    virtual bool start() = 0;

    // Returns after the callback in progress has finished; no callback runs afterwards.
    virtual void stop() = 0;
};
