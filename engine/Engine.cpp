/*
 * Coordinates the audio devices, two players (user file and test signal), the recorder and the
 * filter manager, all created in setupAfterLaunch and torn down in the destructor, and reports
 * each change to the EngineObserver. A measurement runs in steps: sample rates are set, a
 * single-shot timer delays the start, the sweep plays while the recorder records, a precise timer
 * concludes the recording and checks dropouts, recordingEnded starts the filter calculation on the
 * output channel, and the notification center's filterCalculationEnded signal closes it.
 * mMeasuringCancelled, mCalculating and mCalculatingDeviceRemoved carry state between these steps
 * and the device-removal handlers.
 */
#include "engine/Engine.h"

#include "audio/MacChannel.h"
#include "audio/MacDevice.h"
#include "control/MacMeasurement.h"
#include "control/MeasurementNotificationCenter.h"
#include "core/ResourceFolder.h"
#include "engine/ExportFolder.h"
#include "engine/PlayerAdapter.h"
#include "filters/SaveFiltersContext.h"
#include "measurement/CMeasurement.h"

#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

std::string TestSignalPath() {
    return ResourceFolder() + "/" + Engine::kTestSignalFile;
}

// The type argument is ignored: both players are PlayerAdapters on the filter manager, told their
// type afterwards with setType, so the filter manager must exist before this runs.
std::unique_ptr<EnginePlayer> CreatePlayer(Engine& engine, int) {
    return std::make_unique<PlayerAdapter>(&engine, engine.filterManager());
}

// Wraps progress in a SaveFiltersContext and passes SaveFilterPack's result through.
int ExportFilterPack(const std::string& basePath, std::vector<FilterExportRecord>& records,
                     const std::function<void(float)>& progress) {
    SaveFiltersContext context;
    context.progress = progress;
    return SaveFilterPack(basePath, records, &context);
}

} // namespace

// Stores only references and the default factory, exporter and report wakeup; devices, players and
// recorder wait for setupAfterLaunch, which most other methods need to have run.
Engine::Engine(EngineObserver* mainWindowController, const TextLookup* texts, AudioSystem& audioSystem)
    : rMainWindowController(mainWindowController), rMLS(texts), rAudioSystem(audioSystem),
      mPlayerFactory(CreatePlayer), mFilterPackExporter(ExportFilterPack),
      mReportWakeup([this] { runSavingReport(); }) {}

Engine::~Engine() {
    finishSavingThread();
    // Timers go before players and recorder, so no pending timeout can reach them while they are
    // torn down.
    mMeasurementTimer.reset();
    mStartTimer.reset();
    // Players and recorder go before the devices they play on.
    mPlayers.clear();
    mUserFilePlayer.reset();
    mSweepPlayer.reset();
    mRecorder.reset();
    mFilterManager.reset();
    mDeviceHandler.reset();
}

void Engine::setupAfterLaunch() {
    // The device handler comes first: the default devices, and with them every player's and the
    // recorder's device, come from it.
    mDeviceHandler = std::make_unique<MacDeviceHandler>(this, rAudioSystem);
    mDeviceHandler->updateDevicesAfterStartUp();
    rOutputDevice = mDeviceHandler->defaultOutputDevice();
    rInputDevice = mDeviceHandler->defaultInputDevice();

    mFilterManager = std::make_unique<FilterManager>();
    // A failed setup shows kFilterManagerMessage, but launch goes on.
    if (mFilterManager->setupAfterLaunch() != 0)
        showError(kFilterManagerMessage);

    mUserFilePlayer = mPlayerFactory(*this, EnginePlayer::kTypeUserFile);
    mUserFilePlayer->setDevice(rOutputDevice);
    mUserFilePlayer->setType(EnginePlayer::kTypeUserFile);
    mShouldFilterContent = true;
    filterPlayback(true);

    mSweepPlayer = mPlayerFactory(*this, EnginePlayer::kTypeTestSignal);
    mSweepPlayer->setDevice(rOutputDevice);
    mSweepPlayer->setType(EnginePlayer::kTypeTestSignal);
    mSweepPlayer->setFilePath(TestSignalPath());

    // Non-owning pointers; the unique_ptrs above own the players, and each loop over mPlayers
    // reaches both.
    mPlayers = {mUserFilePlayer.get(), mSweepPlayer.get()};

    mRecorder = std::make_unique<Recorder>(this);
    mRecorder->setDevice(rInputDevice);

    observeCalculationEnd();
}

const MacDeviceList& Engine::outputDevices() const {
    return mDeviceHandler->outputDevices();
}

const MacDeviceList& Engine::inputDevices() const {
    return mDeviceHandler->inputDevices();
}

// ---- Devices and sample rates

int32_t Engine::setSampleRateForDevice(float sampleRate, MacDevice* device) {
    // 0 when the device already runs at the rate (an exact float compare) or accepts the new one;
    // 1 for a null device or an invalid rate; otherwise the device's own result.
    if (!device)
        return 1;
    if (float(device->nominalSampleRate()) == sampleRate)
        return 0;
    if (!device->isValidSampleRate(sampleRate))
        return 1;
    return device->setSampleRate(sampleRate);
}

int32_t Engine::setInputHardwareSampleRate(float sampleRate) {
    return setSampleRateForDevice(sampleRate, rInputDevice);
}

int32_t Engine::setOutputHardwareSampleRate(float sampleRate) {
    return setSampleRateForDevice(sampleRate, rOutputDevice);
}

int32_t Engine::checkAndSetDeviceSampleRates() {
    // Both devices are tried even when the first fails; the result is 1 for input, 2 for output
    // and 3 for both failing.
    const bool inputFailed = setInputHardwareSampleRate(kRequiredSampleRate) != 0;
    const bool outputFailed = setOutputHardwareSampleRate(kRequiredSampleRate) != 0;
    return (inputFailed ? 1 : 0) + (outputFailed ? 2 : 0);
}

void Engine::stopRecorderIfRecording() {
    if (mRecorder && mRecorder->isRecording())
        mRecorder->stop();
}

void Engine::stopSweepIfPlaying() {
    if (mSweepPlayer && mSweepPlayer->isPlaying())
        mSweepPlayer->stop();
}

void Engine::outputDeviceSelectionDidChange(MacDevice* device) {
    stopRecorderIfRecording();
    stopSweepIfPlaying();
    // A failed rate only shows a message; the device is switched anyway.
    if (setSampleRateForDevice(kRequiredSampleRate, device) != 0)
        showSampleRateMessage();
    rOutputDevice = device;
    for (EnginePlayer* player : mPlayers) {
        if (player->isPlaying()) {
            player->rememberFilePosition();
            mRestartPlayingUserFileAfterPlayingStopped = true;
            player->stop();
        }
        // Every player, playing or not, ends up on the new device.
        player->setDevice(device);
    }
    rMainWindowController->updateAfterOutputDeviceChanged();
}

void Engine::inputDeviceSelectionDidChange(MacDevice* device) {
    stopRecorderIfRecording();
    stopSweepIfPlaying();
    // The recorder gets the device before its sample rate is set; a failed rate only shows a
    // message.
    mRecorder->setDevice(device);
    rInputDevice = device;
    if (setSampleRateForDevice(kRequiredSampleRate, device) != 0)
        showSampleRateMessage();
    rMainWindowController->updateAfterInputDeviceChanged();
}

// ---- Device-list changes

void Engine::outputDeviceAdded() {
    rMainWindowController->updateAfterOutputDeviceAdded();
}

void Engine::inputDeviceAdded() {
    rMainWindowController->updateAfterInputDeviceAdded();
}

void Engine::outputDeviceRemoved() {
    rMainWindowController->updateAfterOutputDeviceRemoved();
}

void Engine::inputDeviceRemoved() {
    rMainWindowController->updateAfterInputDeviceRemoved();
}

void Engine::currentOutputDeviceRemoved() {
    stopSweepIfPlaying();
    if (mUserFilePlayer->isPlaying())
        mUserFilePlayer->stop();
    stopRecorderIfRecording();
    // Falls back to the default output device, and the output channel is cleared as well.
    rOutputDevice = mDeviceHandler->defaultOutputDevice();
    rOutputChannel = nullptr;
    if (mCalculating) {
        // The flag makes filterCalculationEnded ignore the end of this calculation if it still
        // comes.
        mCalculatingDeviceRemoved = true;
        MacChannel* channel = mCurrentlyCalculatingChannel;
        if (channel && channel->lastMeasurement())
            channel->lastMeasurement()->setRemoved(true);
        rMainWindowController->updateAfterFilterCalcualtionCancelledThroughDeviceRemoval(nullptr);
        // The handler destroys the removed device's channels, and with them the
        // measurement, once this returns: a destroyed measurement announces
        // nothing, so the calculation is over for the Engine now. A late end
        // of a measurement that survives is still swallowed (flag above).
        mCalculating = false;
        mCurrentlyCalculatingChannel = nullptr;
    }
    for (EnginePlayer* player : mPlayers)
        player->setDevice(rOutputDevice);
    rMainWindowController->updateAfterCurrentOutputDeviceRemoved();
}

void Engine::currentInputDeviceRemoved() {
    // Every playing player stops, not only the sweep, before the recorder moves to the default
    // input device.
    for (EnginePlayer* player : mPlayers) {
        if (player->isPlaying())
            player->stop();
    }
    stopRecorderIfRecording();
    rInputDevice = mDeviceHandler->defaultInputDevice();
    rInputChannel = nullptr;
    mRecorder->setDevice(rInputDevice);
    rMainWindowController->updateAfterCurrentInputDeviceRemoved();
}

// ---- Input test and measurement

void Engine::startDelayed(void (Engine::*step)()) {
    // Replacing mStartTimer destroys an earlier one still pending, so only the latest step runs,
    // kStartDelayMs after this call.
    mStartTimer = std::make_unique<QTimer>();
    mStartTimer->setSingleShot(true);
    QObject::connect(mStartTimer.get(), &QTimer::timeout, this, [this, step] { (this->*step)(); });
    mStartTimer->start(kStartDelayMs);
}

void Engine::testInputWithOutputChannel(MacChannel* outputChannel, MacChannel* inputChannel) {
    if (checkAndSetDeviceSampleRates() != 0) {
        showSampleRateMessage();
        // A failed rate ends the input test at once, reported to the observer as stopped.
        testingInputEnded();
        return;
    }
    rInputChannel = inputChannel;
    rOutputChannel = outputChannel;
    mMeasuringCancelled = false;
    // Resetting the flag lets updateTestingMeter report full scale once per input test.
    mInputFullScaleReported = false;
    startDelayed(&Engine::startTestInputDelayed);
}

void Engine::startTestInputDelayed() {
    if (!rOutputChannel || !rInputChannel)
        return; // the device went away during the delay
    mSweepPlayer->setFilePath(TestSignalPath());
    const int32_t matrix[2] = {int32_t(rOutputChannel->channelID()) - 1, -1};
    mSweepPlayer->setMatrix(matrix);
    mSweepPlayer->play();
    mRecorder->recordWithInputChannel(rInputChannel, rOutputChannel, true);
}

void Engine::stopTestingInput() {
    if (mStartTimer)
        mStartTimer->stop(); // a start still pending would play after the stop
    stopSweepIfPlaying();
    stopRecorderIfRecording();
}

void Engine::startMeasurementForOutputChannel(MacChannel* outputChannel, MacChannel* inputChannel) {
    if (checkAndSetDeviceSampleRates() != 0) {
        showSampleRateMessage();
        // recordingEnded with no channel only stops the sweep.
        recordingEnded(nullptr);
        return;
    }
    rInputChannel = inputChannel;
    rOutputChannel = outputChannel;
    mMeasuringCancelled = false;
    startDelayed(&Engine::startMeasurementDelayed);
}

void Engine::startMeasurementDelayed() {
    // The dropout counts at the start are the baseline concludeMeasurement subtracts.
    mDropoutsAtRecordingStart = measurementDropouts();
    mRecordingDropouts = 0;
    mRecorder->setTesting(false);
    mMeasurementTimer = std::make_unique<QTimer>();
    mMeasurementTimer->setSingleShot(true);
    mMeasurementTimer->setTimerType(Qt::PreciseTimer); // a coarse timer may end the recording 5 % early
    QObject::connect(mMeasurementTimer.get(), &QTimer::timeout, this, [this] { concludeMeasurement(); });
    // 12.5 recording seconds give a 12500 ms timer.
    mMeasurementTimer->start(int(std::lround(mRecordingTimerSeconds * 1000.0)));
    rMainWindowController->updateAfterMeasurementRecordingStarted(nullptr);
}

void Engine::concludeMeasurement() {
    const uint64_t dropouts = measurementDropouts();
    // A start of 5 and a count of 8 now give 3; a count below the baseline is taken as it is.
    mRecordingDropouts =
        dropouts >= mDropoutsAtRecordingStart ? dropouts - mDropoutsAtRecordingStart : dropouts;
    // Any dropout ends the measurement as interrupted; otherwise sweep and recorder stop normally
    // and the observer hears the recording ended.
    if (mRecordingDropouts > 0) {
        endInterruptedMeasurement();
    } else {
        stopSweepIfPlaying();
        stopRecorderIfRecording();
        rMainWindowController->updateAfterMeasurementRecordingEnded(nullptr);
    }
    // Released later: this runs inside the timer's own signal.
    if (mMeasurementTimer)
        mMeasurementTimer.release()->deleteLater();
}

uint64_t Engine::measurementDropouts() const {
    return mRecorder->dropouts() + mSweepPlayer->dropouts();
}

void Engine::endInterruptedMeasurement() {
    // A recording with gaps would be analysed as a room it is not: the
    // measurement ends as if cancelled and the user is told to measure again.
    mMeasuringCancelled = true;
    std::string message = rMLS->getStringForKey(kRecordingInterruptedKey);
    // Only the first %1 is replaced: 3 dropouts turn "lost %1 times" into "lost 3 times".
    if (const size_t at = message.find("%1"); at != std::string::npos)
        message.replace(at, 2, std::to_string(mRecordingDropouts));
    showError(message);
    // The observer hears of the cancel before the channels are cleared, so it still gets the
    // output channel.
    rMainWindowController->updateAfterMeasurementCancelled(rOutputChannel);
    stopSweepIfPlaying();
    stopRecorderIfRecording(); // reports the input test stopped, calculates nothing
    rOutputChannel = nullptr;
    rInputChannel = nullptr;
}

void Engine::cancelMeasurement() {
    // The flag makes recordingEnded skip the calculation when the recording's end is reported.
    mMeasuringCancelled = true;
    if (mStartTimer)
        mStartTimer->stop(); // a recording still pending never starts
    mRecorder->setTesting(false);
    if (mMeasurementTimer) {
        mMeasurementTimer->stop();
        // Resetting the timer means concludeMeasurement never runs for this recording.
        mMeasurementTimer.reset();
    }
    rMainWindowController->updateAfterMeasurementCancelled(rOutputChannel);
    rOutputChannel = nullptr;
    rInputChannel = nullptr;
}

void Engine::cancelCalculation() {
    // Does nothing when no channel is calculating; mCalculating stays set until
    // filterCalculationEnded clears it.
    if (!mCurrentlyCalculatingChannel)
        return;
    if (MacMeasurement* measurement = mCurrentlyCalculatingChannel->lastMeasurement())
        measurement->cancel();
    mCurrentlyCalculatingChannel = nullptr;
}

// ---- From the recorder

void Engine::testingInputStarted() {
    rMainWindowController->updateAfterInputTestStarted();
}

void Engine::testingInputEnded() {
    rMainWindowController->updateAfterInputTestStopped();
}

void Engine::recordingStarted() {
    rMainWindowController->updateAfterMeasurementRecordingStarted(nullptr);
}

void Engine::recordingEnded(MacChannel* outputChannel) {
    stopSweepIfPlaying();
    if (!outputChannel)
        return;
    const MacMeasurement* current = outputChannel->currentMeasurement();
    // Either the measurement's own cancel or the engine's flag stops the calculation; the observer
    // is told the input test stopped.
    if ((current && current->isCancelled()) || mMeasuringCancelled) {
        rMainWindowController->updateAfterInputTestStopped();
        return;
    }
    calculateFiltersForChannel(outputChannel);
}

void Engine::updateTestingMeter() {
    rMainWindowController->updateTestingMeter(float(inputMeter()));
    // takeInputReachedFullScale runs on every update, before the flag is checked, so the
    // recorder's mark is consumed even after the first report.
    if (mRecorder && mRecorder->takeInputReachedFullScale() && !mInputFullScaleReported) {
        mInputFullScaleReported = true;
        rMainWindowController->updateAfterInputReachedFullScale();
    }
}

void Engine::updateRecordingMeter() {
    rMainWindowController->updateRecordingMeter(float(inputMeter()));
}

double Engine::inputMeter() const {
    // 0 before setupAfterLaunch has made the recorder.
    return mRecorder ? mRecorder->inputMeter() : 0.0;
}

void Engine::showError(const std::string& message) {
    rMainWindowController->showErrorSheet(message);
}

// ---- Calculation

void Engine::calculateFiltersForChannel(MacChannel* channel) {
    // The flags are set before the calculation starts, so an end announced from then on finds
    // mCalculating set and the removal flag clear.
    mCurrentlyCalculatingChannel = channel;
    mCalculating = true;
    mCalculatingDeviceRemoved = false;
    channel->calculateFilterForRecording(mRecorder->recording());
    rMainWindowController->updateAfterFilterCalculationStarted(channel);
}

MacChannel* Engine::channelOfMeasurement(const MacMeasurement* measurement) const {
    // The calculating channel is tried first, then each channel of the current output device; when
    // none holds the measurement, the observer calls below get nullptr.
    if (mCurrentlyCalculatingChannel && mCurrentlyCalculatingChannel->holdsMeasurement(measurement))
        return mCurrentlyCalculatingChannel;
    if (rOutputDevice)
        for (const auto& channel : rOutputDevice->channels())
            if (channel->holdsMeasurement(measurement))
                return channel.get();
    return nullptr;
}

void Engine::filterCalculationEnded(MacMeasurement* measurement) {
    MacChannel* channel = channelOfMeasurement(measurement);
    // After a removal during the calculation the end only clears state and the observer hears
    // nothing; the removal flag stays set until the next calculation starts.
    if (mCalculatingDeviceRemoved) {
        mCalculating = false;
        mCurrentlyCalculatingChannel = nullptr;
        return;
    }
    mCalculating = false;
    // Any nonzero measurementError counts as a failed calculation.
    if (measurement->measurementError() != 0)
        rMainWindowController->updateAfterFilterCalcualtionFailed(channel);
    else
        rMainWindowController->updateAfterFilterCalculationEnded(channel);
    mCurrentlyCalculatingChannel = nullptr;
    rOutputChannel = nullptr;
    rInputChannel = nullptr;
}

void Engine::observeCalculationEnd() {
    // The engine is the connection's context, so Qt drops it when the engine is destroyed; every
    // measurement announcing its end arrives here.
    QObject::connect(&MeasurementNotificationCenter::defaultCenter(),
                     &MeasurementNotificationCenter::filterCalculationEnded, this,
                     [this](MacMeasurement* measurement) { filterCalculationEnded(measurement); });
}
