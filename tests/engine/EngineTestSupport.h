#pragma once

#include "engine/EngineObserver.h"

#include <algorithm>
#include <string>
#include <vector>

namespace roomfit::test {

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

private:
    void note(const char* message) { messages.emplace_back(message); }
    void noteOnce(const char* message) {
        if (messages.empty() || messages.back() != message)
            messages.emplace_back(message);
    }
};

} // namespace roomfit::test
