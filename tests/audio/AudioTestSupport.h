#pragma once

#include "audio/MacDeviceHandlerObserver.h"
#include "audio/RecorderObserver.h"
#include "audio/platform/AudioSystem.h"

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

class MacChannel;

namespace roomfit::test {

// Creates the process's QCoreApplication on first use.
void EnsureQtApplication();

// Runs the Qt event loop until done() holds or the time is up; returns done().
bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Runs the Qt event loop for a while (to see that nothing more arrives).
void RunEventsFor(int milliseconds);

// Stands in for the Engine: records every message by name, in order.
class EngineStandIn : public MacDeviceHandlerObserver, public RecorderObserver {
public:
    MacDevice* currentInputDevice() const override { return rInputDevice; }
    MacDevice* currentOutputDevice() const override { return rOutputDevice; }
    void inputDeviceAdded() override { note("inputDeviceAdded"); }
    void inputDeviceRemoved() override { note("inputDeviceRemoved"); }
    void currentInputDeviceRemoved() override { note("currentInputDeviceRemoved"); }
    void outputDeviceAdded() override { note("outputDeviceAdded"); }
    void outputDeviceRemoved() override { note("outputDeviceRemoved"); }
    void currentOutputDeviceRemoved() override { note("currentOutputDeviceRemoved"); }

    void testingInputStarted() override { note("testingInputStarted"); }
    void recordingStarted() override { note("recordingStarted"); }
    void testingInputEnded() override { note("testingInputEnded"); }
    void recordingEnded(MacChannel* outputChannel) override {
        endedChannel = outputChannel;
        note("recordingEnded");
    }
    void updateTestingMeter() override { ++testingMeters; }
    void updateRecordingMeter() override { ++recordingMeters; }

    bool has(const std::string& message) const;
    void clear() { messages.clear(); }

    std::vector<std::string> messages;
    MacDevice* rInputDevice = nullptr;
    MacDevice* rOutputDevice = nullptr;
    MacChannel* endedChannel = nullptr;
    int testingMeters = 0;
    int recordingMeters = 0;

private:
    void note(const char* message) { messages.emplace_back(message); }
};

// Collects the system-log lines written while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines() const;
    bool has(const std::string& line) const;
    bool hasLineStartingWith(const std::string& start) const;

private:
    mutable std::mutex mMutex;
    std::vector<std::string> mLines;
};

// Plays one sine per channel (amplitude 0 for silence) on an output device.
class TonePlayer {
public:
    struct Tone {
        double frequency;
        double amplitude;
    };
    TonePlayer(AudioSystem& system, AudioDeviceID device, std::vector<Tone> tones);
    bool start() { return mStream && mStream->start(); }
    void stop() {
        if (mStream)
            mStream->stop();
    }

private:
    static void Render(void* context, float* const* channels, uint32_t channelCount, uint32_t frameCount);

    std::vector<Tone> mTones;
    std::vector<double> mPhases; // audio thread
    double mSampleRate = 0.0;
    std::unique_ptr<AudioStream> mStream;
};

// Amplitude of the sine at frequency in the samples, by a direct discrete
// Fourier sum over the whole number of periods they hold.
double ToneAmplitude(std::span<const float> samples, double frequency, double sampleRate);

} // namespace roomfit::test
