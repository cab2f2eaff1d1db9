#pragma once

#include "audio/MacChannel.h"
#include "control/MacMeasurement.h"
#include "core/WavFileIo.h"
#include "engine/Engine.h"
#include "engine/EngineObserver.h"
#include "measurement/RoomSimulator.h"
#include "tests/audio/AudioTestSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace roomfit::test {

// How much faster than real time the workflow tests run the virtual room. It
// runs on its own clock thread; under a sanitizer it costs several times more
// (ThreadSanitizer most), and its clock must keep pace or the recording
// counts as interrupted.
#if defined(__SANITIZE_THREAD__)
inline constexpr double kVirtualRoomSpeed = 2.0;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr double kVirtualRoomSpeed = 5.0;
#else
inline constexpr double kVirtualRoomSpeed = 10.0;
#endif

// Stands in for the main window: every notification by name, in order
// (meters once per run of meters), with the last arguments.
class MainWindowStandIn : public EngineObserver {
public:
    void updateAfterInputTestStarted() override { note("InputTestStarted"); }
    void updateAfterInputTestStopped() override { note("InputTestStopped"); }
    void updateAfterMeasurementRecordingStarted(MacChannel*) override { note("RecordingStarted"); }
    void updateAfterMeasurementRecordingEnded(MacChannel*) override { note("RecordingEnded"); }
    void updateAfterMeasurementCancelled(MacChannel* channel) override {
        cancelledChannel = channel;
        note("MeasurementCancelled");
    }
    void updateAfterFilterCalculationStarted(MacChannel* channel) override {
        calculatedChannel = channel;
        note("CalculationStarted");
    }
    void updateAfterFilterCalculationEnded(MacChannel*) override { note("CalculationEnded"); }
    void updateAfterFilterCalcualtionFailed(MacChannel*) override { note("CalculationFailed"); }
    void updateAfterFilterCalcualtionCancelledThroughDeviceRemoval(MacChannel*) override {
        note("CalculationCancelledThroughDeviceRemoval");
    }
    void updateRecordingMeter(float) override { noteOnce("RecordingMeter"); }
    void updateTestingMeter(float) override { noteOnce("TestingMeter"); }
    void updateAfterInputReachedFullScale() override { note("InputReachedFullScale"); }
    void updateAfterOutputDeviceChanged() override { note("OutputDeviceChanged"); }
    void updateAfterInputDeviceChanged() override { note("InputDeviceChanged"); }
    void updateAfterOutputDeviceAdded() override { note("OutputDeviceAdded"); }
    void updateAfterInputDeviceAdded() override { note("InputDeviceAdded"); }
    void updateAfterOutputDeviceRemoved() override { note("OutputDeviceRemoved"); }
    void updateAfterInputDeviceRemoved() override { note("InputDeviceRemoved"); }
    void updateAfterCurrentOutputDeviceRemoved() override { note("CurrentOutputDeviceRemoved"); }
    void updateAfterCurrentInputDeviceRemoved() override { note("CurrentInputDeviceRemoved"); }
    void showErrorSheet(const std::string& message) override {
        errors.push_back(message);
        note("Error");
    }
    void updateAfterPlayingUserFileStarted() override { note("PlayingStarted"); }
    void updateAfterPlayingUserFileStopped() override { note("PlayingStopped"); }
    void updateAfterFilterSavingStarted() override { note("SavingStarted"); }
    void progressSavingFiltersIndicator(float progress) override { progressValues.push_back(progress); }
    void updateAfterFilterSavingEnded() override { note("SavingEnded"); }

    bool has(const std::string& message) const {
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    }
    void clear() {
        messages.clear();
        errors.clear();
        progressValues.clear();
    }

    std::vector<std::string> messages;
    std::vector<std::string> errors;
    std::vector<float> progressValues;
    MacChannel* cancelledChannel = nullptr;
    MacChannel* calculatedChannel = nullptr;
    // Called inside each notification, when what it reports has just happened.
    std::function<void(const std::string&)> onNote;

private:
    void note(const char* message) {
        messages.emplace_back(message);
        if (onNote)
            onNote(messages.back());
    }
    void noteOnce(const char* message) {
        if (messages.empty() || messages.back() != message)
            messages.emplace_back(message);
    }
};

// Runs the input test from output to input, then starts the measurement;
// returns once its recording has started.
inline void StartRecording(Engine& engine, const MainWindowStandIn& window, MacChannel* output,
                           MacChannel* input) {
    engine.testInputWithOutputChannel(output, input);
    ASSERT_TRUE(RunEventsUntil([&] { return window.has("TestingMeter"); }));
    engine.startMeasurementForOutputChannel(output, input);
    ASSERT_TRUE(RunEventsUntil([&] { return window.has("RecordingStarted"); }));
}

// Gives the channel a new measurement calculated from 30 s of the test
// signal through a room that only delays and halves it, and waits for it.
inline void MeasureThroughPlainRoom(MacChannel& channel) {
    static const std::vector<float> recording = [] {
        WavChannel sweep;
        std::string error;
        if (!ReadWavChannel(std::string(std::getenv("ROOMFIT_RESOURCES")) + "/ts.wav", 0, SIZE_MAX, sweep,
                            error))
            return std::vector<float>{};
        RoomSimulator room(std::vector<double>{0.0, 1.0});
        room.SetGain(0.5);
        return room.RecordLoop(sweep.samples, 0, 30 * 48000);
    }();
    ASSERT_FALSE(recording.empty()) << "ts.wav not found";
    channel.addMeasurement();
    std::vector<float> copy = recording;
    channel.calculateFilterForRecording(copy);
    ASSERT_TRUE(RunEventsUntil([&] { return channel.lastMeasurement()->isMeasurementComplete(); }, 60000));
}

} // namespace roomfit::test
