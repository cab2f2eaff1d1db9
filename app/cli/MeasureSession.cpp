/*
 * Drives a series of measurements, one output channel after another, by reacting to the Engine's
 * callbacks. For each channel measureNext adds an empty measurement and starts an input test; a
 * single-shot timer then starts the sweep recording. The end of the filter calculation prints the
 * result as text or a JSON line and schedules the next channel. mStep tracks the running phase so
 * interrupt knows what to cancel, and once mOutcome is no longer Running no further channel
 * starts. The run ends by quitting the Qt event loop through finish, interrupt or the end of an
 * interrupted calculation, and endLine closes the stderr progress line before other output.
 */
#include "app/cli/MeasureSession.h"

#include "app/cli/CliSession.h"
#include "app/cli/MeasurementReport.h"
#include "app/cli/MeasurementRun.h"
#include "audio/MacChannel.h"
#include "control/MacMeasurement.h"
#include "measurement/CMeasurement.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <cmath>
#include <cstdio>

namespace roomfit::cli {

namespace {

// Width in characters of the level meter and of the saving progress bar.
constexpr int kMeterWidth = 30;

// The record's own error code for a failed measurement.
int32_t FailureCode(const MacMeasurement& measurement) {
    const int32_t code = measurement.recordErrorCode();
    // Falls back to 4001 when the record carries no code of its own.
    return code != 0 ? code : 4001;
}

void PrintJsonWithChannel(uint32_t channelNumber, const CMeasurement& record, int32_t errorCode) {
    QJsonObject object = MeasurementJson(record, errorCode);
    object["channel"] = qint64(channelNumber);
    object["dropouts"] = 0; // this path only runs for recordings without interruptions
    PrintJsonLine(stdout, object);
}

} // namespace

MeasureSession::MeasureSession(Settings settings) : mSettings(std::move(settings)) {
    mTestTimer.setSingleShot(true);
    QObject::connect(&mTestTimer, &QTimer::timeout, [this] {
        // The step check drops a late timeout after an interrupt or failure has changed the step.
        if (mStep != Step::Testing)
            return;
        endLine();
        std::fprintf(stderr, "  recording 30 s of the sweep\n");
        rEngine->startMeasurementForOutputChannel(rCurrent, rMicrophone);
    });
    QObject::connect(&mCalculationTicker, &QTimer::timeout, [this] {
        // Runs every 500 ms while calculating and shows the seconds since the calculation began.
        mProgress.showf(-1.0, "  calculating the filters ... %.0f s", double(mClock.elapsed()) / 1000.0);
    });
}

void MeasureSession::start(std::vector<MacChannel*> outputChannels, MacChannel* microphone) {
    mChannels = std::move(outputChannels);
    rMicrophone = microphone;
    mNext = 0;
    measureNext();
}

void MeasureSession::measureNext() {
    // Nothing more starts once the outcome is decided.
    if (mOutcome != Outcome::Running)
        return;
    if (mNext >= mChannels.size()) {
        finish(Outcome::Done);
        return;
    }
    rCurrent = mChannels[mNext++];
    rCurrent->addMeasurement(); // the new, empty record the result goes to
    // Naming applies only when the new record exists; the name becomes the prefix followed by the
    // channel name, e.g. "Before " and "Left" give "Before Left".
    if (!mSettings.namePrefix.empty() && rCurrent->lastMeasurement()->cMeasurement())
        rCurrent->lastMeasurement()->cMeasurement()->SetMsrName(
            (mSettings.namePrefix + rCurrent->name()).c_str());
    std::fprintf(stderr, "Channel %u (%s): testing the input for %.1f s\n", rCurrent->channelID(),
                 rCurrent->name().c_str(), mSettings.testSeconds);
    // The step is set before the Engine call, because the start callback checks it.
    mStep = Step::Testing;
    rEngine->testInputWithOutputChannel(rCurrent, rMicrophone);
}

void MeasureSession::interrupt() {
    if (mOutcome != Outcome::Running)
        return;
    endLine();
    std::fprintf(stderr, "Interrupted: cancelling the measurement\n");
    // The outcome is set before the Engine calls, so the callbacks they trigger see Interrupted
    // and report no failure of their own.
    switch (mStep) {
    case Step::Testing:
        mTestTimer.stop();
        mOutcome = Outcome::Interrupted;
        rEngine->stopTestingInput();
        break;
    case Step::Recording:
        mOutcome = Outcome::Interrupted;
        rEngine->cancelMeasurement();
        rEngine->stopTestingInput();
        break;
    case Step::Calculating:
        // The end of the cancelled calculation still arrives and ends the loop.
        mOutcome = Outcome::Interrupted;
        rEngine->cancelCalculation();
        return;
    case Step::Idle:
        mOutcome = Outcome::Interrupted;
        break;
    }
    mStep = Step::Idle;
    QCoreApplication::quit();
}

void MeasureSession::finish(Outcome outcome, const std::string& message) {
    endLine();
    mTestTimer.stop();
    mCalculationTicker.stop();
    // Only the first outcome and the first message stick, so a later Done cannot hide an earlier
    // failure or interruption.
    if (mOutcome == Outcome::Running)
        mOutcome = outcome;
    if (!message.empty() && mErrorMessage.empty())
        mErrorMessage = message;
    mStep = Step::Idle;
    QCoreApplication::quit();
}

void MeasureSession::updateAfterInputTestStarted() {
    if (mStep != Step::Testing)
        return;
    mClock.start();
    // -1000 lets the first meter update after the clock restart show at once.
    mLastMeterAt = -1000;
    // The test length is divided by the speed: 5 s at speed 2 waits 2500 ms.
    mTestTimer.start(int(std::lround(mSettings.testSeconds * 1000.0 / mSettings.speed)));
}

void MeasureSession::updateAfterInputTestStopped() {
    // A test refused for its sample rate ends here; the message came before.
    if (mStep == Step::Testing && mOutcome == Outcome::Running)
        finish(Outcome::Failed, mShownErrors.empty() ? "the input test stopped" : mShownErrors.back());
}

void MeasureSession::updateAfterMeasurementRecordingStarted(MacChannel*) {
    mStep = Step::Recording;
    mClock.start();
    mLastMeterAt = -1000;
}

void MeasureSession::updateAfterMeasurementRecordingEnded(MacChannel*) {
    endLine();
}

void MeasureSession::updateAfterMeasurementCancelled(MacChannel* channel) {
    // Not asked for by interrupt(): the Engine found gaps in the recording.
    if (mStep == Step::Recording && mOutcome == Outcome::Running)
        recordingInterrupted(channel);
}

void MeasureSession::recordingInterrupted(MacChannel* channel) {
    endLine();
    mStep = Step::Idle;
    // An interrupted recording is counted and reported, and the run moves on to the next channel
    // instead of failing.
    ++mInterrupted;
    const uint64_t dropouts = rEngine->recordingDropouts();
    mInterruptionMessage = mShownErrors.empty() ? "the recording was interrupted" : mShownErrors.back();
    if (mSettings.json) {
        QJsonObject object;
        object["channel"] = qint64(channel->channelID());
        object["status"] = "interrupted";
        object["error"] = QString::fromStdString(mInterruptionMessage);
        object["dropouts"] = qint64(dropouts);
        PrintJsonLine(stdout, object);
    } else {
        const CMeasurement* record =
            channel->lastMeasurement() ? channel->lastMeasurement()->cMeasurement() : nullptr;
        std::printf("Channel %u (%s):\nMeasurement \"%s\": %s\n", channel->channelID(),
                    channel->name().c_str(), record ? record->mName : "", mInterruptionMessage.c_str());
    }
    std::fflush(stdout);
    // Deferred through the event loop, as after a calculation, rather than started inside the
    // Engine's callback.
    QTimer::singleShot(0, [this] { measureNext(); });
}

void MeasureSession::updateAfterFilterCalculationStarted(MacChannel*) {
    endLine();
    mStep = Step::Calculating;
    mClock.start();
    mCalculationTicker.start(500);
}

void MeasureSession::updateAfterFilterCalculationEnded(MacChannel* channel) {
    calculationEnded(channel, false);
}

void MeasureSession::updateAfterFilterCalcualtionFailed(MacChannel* channel) {
    calculationEnded(channel, true);
}

void MeasureSession::calculationEnded(MacChannel* channel, bool failed) {
    mCalculationTicker.stop();
    endLine();
    mStep = Step::Idle;
    // After an interrupt, the cancelled calculation's end only quits the loop; nothing is printed.
    if (mOutcome == Outcome::Interrupted) {
        QCoreApplication::quit();
        return;
    }
    const MacMeasurement* measurement = channel ? channel->lastMeasurement() : nullptr;
    // A missing or cancelled record ends the whole run as failed, unlike a failed calculation,
    // which is printed and counted.
    if (!measurement || !measurement->cMeasurement() || measurement->isCancelled()) {
        finish(Outcome::Failed, "the calculation was cancelled");
        return;
    }
    // A failed calculation still prints its record with its error code and the run continues; only
    // successes join mMeasured.
    const int32_t code = failed ? FailureCode(*measurement) : 0;
    if (failed)
        ++mFailed;
    else
        mMeasured.push_back(channel);
    if (mSettings.json) {
        PrintJsonWithChannel(channel->channelID(), *measurement->cMeasurement(), code);
    } else {
        std::printf("Channel %u (%s):\n", channel->channelID(), channel->name().c_str());
        PrintMeasurementSummary(stdout, *measurement->cMeasurement(), code);
        std::fflush(stdout);
    }
    // Once the Engine has finished with this end (it forgets the channels after reporting it).
    QTimer::singleShot(0, [this] { measureNext(); });
}

void MeasureSession::updateAfterFilterCalcualtionCancelledThroughDeviceRemoval(MacChannel*) {
    finish(Outcome::Failed, "the output device was removed during the calculation");
}

void MeasureSession::updateRecordingMeter(float meter) {
    // The seconds are scaled by the speed so the display runs in audio time: 3 s of wall clock at
    // speed 2 shows 6 s.
    if (mStep == Step::Recording)
        showMeter("recording", meter, double(mClock.elapsed()) / 1000.0 * mSettings.speed,
                  Engine::kRecordingSeconds);
}

void MeasureSession::updateAfterInputReachedFullScale() {
    endLine();
    std::fprintf(stderr,
                 "  warning: the input reaches full scale and would clip; lower the output volume or the "
                 "input gain\n");
}

void MeasureSession::updateTestingMeter(float meter) {
    if (mStep == Step::Testing)
        showMeter("input test", meter, double(mClock.elapsed()) / 1000.0 * mSettings.speed,
                  mSettings.testSeconds);
}

void MeasureSession::updateAfterCurrentOutputDeviceRemoved() {
    finish(Outcome::Failed, "the output device was removed");
}

void MeasureSession::updateAfterCurrentInputDeviceRemoved() {
    finish(Outcome::Failed, "the input device was removed");
}

void MeasureSession::showErrorSheet(const std::string& message) {
    endLine();
    mShownErrors.push_back(message);
}

void MeasureSession::updateAfterFilterSavingStarted() {
    std::fprintf(stderr, "Saving the filters\n");
}

void MeasureSession::progressSavingFiltersIndicator(float progress) {
    // A progress of 0.5 fills 15 of 30 cells; the clamp keeps values outside 0 to 1 within the
    // bar.
    const int filled = int(std::lround(progress * kMeterWidth));
    mProgress.showf(progress, "  [%s%s] %3.0f %%",
                    std::string(size_t(std::clamp(filled, 0, kMeterWidth)), '#').c_str(),
                    std::string(size_t(kMeterWidth - std::clamp(filled, 0, kMeterWidth)), '-').c_str(),
                    double(progress) * 100.0);
}

void MeasureSession::updateAfterFilterSavingEnded() {
    endLine();
}

void MeasureSession::showMeter(const char* label, float meter, double seconds, double total) {
    constexpr qint64 kMeterIntervalMs = 100; // a readable refresh, whatever the block rate
    const qint64 now = mClock.elapsed();
    // Redraws at most once per 100 ms; a clock reading below the last draw draws at once.
    if (now >= mLastMeterAt && now - mLastMeterAt < kMeterIntervalMs)
        return;
    mLastMeterAt = now;
    // The time bar has 20 cells: 15 of 30 s fills 10. Past the total it stays full, and the
    // seconds shown stop at the total.
    const int done = std::clamp(int(std::lround(std::min(seconds / total, 1.0) * 20.0)), 0, 20);
    mProgress.showf(seconds / total, "  %-10s level %s  time [%s%s] %4.1f / %.0f s", label,
                    MeterText(meter, kMeterWidth).c_str(), std::string(size_t(done), '=').c_str(),
                    std::string(size_t(20 - done), ' ').c_str(), std::min(seconds, total), total);
}

void MeasureSession::endLine() {
    mProgress.end();
}

} // namespace roomfit::cli
