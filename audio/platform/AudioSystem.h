#pragma once

#include "audio/platform/AudioDeviceInfo.h"
#include "audio/platform/AudioStream.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Called on a backend thread whenever devices appear or disappear.
using AudioDeviceListListener = void (*)(void* context);

// The operating system's audio device layer: devices, their properties,
// device-list notifications, and capture and playback streams. Every query
// runs on the owner's (main) thread; errors come back as empty results.
class AudioSystem {
public:
    virtual ~AudioSystem() = default;

    // The backend chosen by ROOMFIT_AUDIO ("pulse", the default, or "virtual").
    // Returns nullptr with *error set when the variable names no backend; a
    // backend whose server cannot be reached is returned unconnected.
    static std::unique_ptr<AudioSystem> create(std::string* error);

    virtual const char* backendName() const = 0;
    // Device seconds per wall-clock second: 1 for real devices.
    virtual double speed() const { return 1.0; }

    // False when the sound server cannot be reached (or has gone away).
    virtual bool isConnected() const = 0;
    virtual std::string connectionError() const = 0;

    // Every device in a stable hardware order; nullopt when the list cannot be read.
    virtual std::optional<std::vector<AudioDeviceID>> devices() = 0;

    // nullopt when the device is unknown or cannot be read.
    virtual std::optional<AudioDeviceInfo> deviceInfo(AudioDeviceID device) = 0;

    // Streams on the device run at this rate from their next start. False on error.
    virtual bool setNominalSampleRate(AudioDeviceID device, double sampleRate) = 0;

    // One listener at a time; nullptr removes it. When this returns, a
    // previous listener is no longer running and will not be called again.
    virtual void setDeviceListListener(AudioDeviceListListener listener, void* context) = 0;

    // A stopped stream on all channels of the device in that direction, or
    // nullptr when the device cannot be opened. The callbacks' context must
    // outlive the stream.
    virtual std::unique_ptr<AudioStream> openCaptureStream(AudioDeviceID device, AudioCaptureCallback capture,
                                                           AudioStreamFailedCallback failed,
                                                           void* context) = 0;
    virtual std::unique_ptr<AudioStream> openPlaybackStream(AudioDeviceID device, AudioRenderCallback render,
                                                            AudioStreamFailedCallback failed,
                                                            void* context) = 0;
};
