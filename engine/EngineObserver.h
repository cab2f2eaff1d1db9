#pragma once

#include "audio/PlayerObserver.h"

#include <string>

class MacChannel;

// Everything the Engine reports to the main window, always on the main
// thread. The main window controller implements it; so do the command-line
// tool and the tests. A none argument arrives as nullptr.
class EngineObserver {
public:
    virtual ~EngineObserver() = default;

    virtual void updateAfterInputTestStarted() = 0;
    virtual void updateAfterInputTestStopped() = 0;
    virtual void updateAfterMeasurementRecordingStarted(MacChannel* channel) = 0;
    virtual void updateAfterMeasurementRecordingEnded(MacChannel* channel) = 0;
    virtual void updateAfterMeasurementCancelled(MacChannel* channel) = 0;
    virtual void updateAfterFilterCalculationStarted(MacChannel* channel) = 0;
    virtual void updateAfterFilterCalculationEnded(MacChannel* channel) = 0;
    virtual void updateAfterFilterCalcualtionFailed(MacChannel* channel) = 0;
    virtual void updateAfterFilterCalcualtionCancelledThroughDeviceRemoval(MacChannel* channel) = 0;
    virtual void updateRecordingMeter(float meter) = 0;
    virtual void updateTestingMeter(float meter) = 0;
    // During an input test the microphone signal reached full scale: the
    // recording would clip. Once per input test; observers that do not show
    // it need not implement it.
    virtual void updateAfterInputReachedFullScale() {}

    virtual void updateAfterOutputDeviceChanged() = 0;
    virtual void updateAfterInputDeviceChanged() = 0;
    virtual void updateAfterOutputDeviceAdded() = 0;
    virtual void updateAfterInputDeviceAdded() = 0;
    virtual void updateAfterOutputDeviceRemoved() = 0;
    virtual void updateAfterInputDeviceRemoved() = 0;
    virtual void updateAfterCurrentOutputDeviceRemoved() = 0;
    virtual void updateAfterCurrentInputDeviceRemoved() = 0;

    virtual void showErrorSheet(const std::string& message) = 0;

    virtual void updateAfterPlayingUserFileStarted() = 0;
    virtual void updateAfterPlayingUserFileStopped() = 0;
    // The user file could not be played, or its output went away; sent before
    // updateAfterPlayingUserFileStopped, at most once per playback.
    virtual void updateAfterPlayingUserFileFailed(PlaybackFailure) {}

    virtual void updateAfterFilterSavingStarted() = 0;
    virtual void progressSavingFiltersIndicator(float progress) = 0;
    virtual void updateAfterFilterSavingEnded() = 0;
};
