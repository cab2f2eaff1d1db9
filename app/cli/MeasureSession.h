#pragma once

#include "app/cli/ProgressLine.h"
#include "engine/Engine.h"
#include "engine/EngineObserver.h"

#include <QElapsedTimer>
#include <QTimer>
#include <cstdint>
#include <string>
#include <vector>

namespace roomfit::cli {

// Drives the Engine through the measurement of several output channels as
// the measurement tab does: for each channel an input test with a live level
// meter, the recording with its progress, then the calculation and its
// outcome. Runs on the Qt event loop until every channel is done, an error
// is shown, or interrupt() cancels the running step.
class MeasureSession : public EngineObserver {
public:
    struct Settings {
        double testSeconds = 3.0;
        double speed = 1.0; // device seconds per wall-clock second
        bool json = false;
        std::string namePrefix; // put before each channel's name in the records
    };

    enum class Outcome { Running, Done, Failed, Interrupted };

    explicit MeasureSession(Settings settings);
    // The Engine reports to this session; set before start.
    void attach(Engine* engine) { rEngine = engine; }

    // Measures the channels one after the other, then quits the event loop.
    void start(std::vector<MacChannel*> outputChannels, MacChannel* microphone);
    // Ctrl-C: cancels the test, recording or calculation that runs.
    void interrupt();

    Outcome outcome() const { return mOutcome; }
    const std::string& errorMessage() const { return mErrorMessage; }
    // Channels whose calculation ended without error; failed ones are counted too.
    const std::vector<MacChannel*>& measuredChannels() const { return mMeasured; }
    int failedCount() const { return mFailed; }
    // Channels whose recording was interrupted, and what the Engine said of the last one.
    int interruptedCount() const { return mInterrupted; }
    const std::string& interruptionMessage() const { return mInterruptionMessage; }

    // Errors shown before the measurement starts (sample rates, ...).
    const std::vector<std::string>& shownErrors() const { return mShownErrors; }

    void updateAfterInputTestStarted() override;
    void updateAfterInputTestStopped() override;
    void updateAfterMeasurementRecordingStarted(MacChannel* channel) override;
    void updateAfterMeasurementRecordingEnded(MacChannel* channel) override;
    void updateAfterMeasurementCancelled(MacChannel* channel) override;
    void updateAfterFilterCalculationStarted(MacChannel* channel) override;
    void updateAfterFilterCalculationEnded(MacChannel* channel) override;
    void updateAfterFilterCalcualtionFailed(MacChannel* channel) override;
    void updateAfterFilterCalcualtionCancelledThroughDeviceRemoval(MacChannel* channel) override;
    void updateRecordingMeter(float meter) override;
    void updateTestingMeter(float meter) override;
    void updateAfterInputReachedFullScale() override;
    void updateAfterOutputDeviceChanged() override {}
    void updateAfterInputDeviceChanged() override {}
    void updateAfterOutputDeviceAdded() override {}
    void updateAfterInputDeviceAdded() override {}
    void updateAfterOutputDeviceRemoved() override {}
    void updateAfterInputDeviceRemoved() override {}
    void updateAfterCurrentOutputDeviceRemoved() override;
    void updateAfterCurrentInputDeviceRemoved() override;
    void showErrorSheet(const std::string& message) override;
    void updateAfterPlayingUserFileStarted() override {}
    void updateAfterPlayingUserFileStopped() override {}
    void updateAfterFilterSavingStarted() override;
    void progressSavingFiltersIndicator(float progress) override;
    void updateAfterFilterSavingEnded() override;

private:
    enum class Step { Idle, Testing, Recording, Calculating };

    void measureNext();
    void calculationEnded(MacChannel* channel, bool failed);
    void recordingInterrupted(MacChannel* channel);
    void finish(Outcome outcome, const std::string& message = {});
    void showMeter(const char* label, float meter, double seconds, double total);
    void endLine();

    Engine* rEngine = nullptr;
    Settings mSettings;
    Step mStep = Step::Idle;
    Outcome mOutcome = Outcome::Running;
    std::string mErrorMessage;
    std::vector<std::string> mShownErrors;
    std::vector<MacChannel*> mChannels;
    size_t mNext = 0;
    MacChannel* rMicrophone = nullptr;
    MacChannel* rCurrent = nullptr;
    std::vector<MacChannel*> mMeasured;
    int mFailed = 0;
    int mInterrupted = 0;
    std::string mInterruptionMessage;
    QTimer mTestTimer;
    QTimer mCalculationTicker;
    QElapsedTimer mClock;
    qint64 mLastMeterAt = -1000; // mClock time of the last meter line, ms
    ProgressLine mProgress;
};

} // namespace roomfit::cli
