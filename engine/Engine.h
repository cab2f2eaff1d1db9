#pragma once

#include "audio/MacDeviceHandler.h"
#include "audio/MacDeviceHandlerObserver.h"
#include "audio/PlayerObserver.h"
#include "audio/Recorder.h"
#include "audio/RecorderObserver.h"
#include "control/FilterManager.h"
#include "control/WakeupNotifier.h"
#include "engine/EngineObserver.h"
#include "engine/EnginePlayer.h"
#include "filters/FilterPackExport.h"
#include "language/TextLookup.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class AudioSystem;
class CMeasurement;
class MacMeasurement;
struct FileInfoStruct;

// The application's controller: owns the devices, the two players, the
// recorder and the reference signals, runs the input test, the measurement
// of one channel, the hand-over of its recording to the calculation,
// playback of user files and the saving of filters, and reports every state
// change to the main window (EngineObserver).
//
// Threads: every operation runs on the main thread, which runs the Qt event
// loop that carries the timers, the device-list updates, the recorder's
// messages and the end of each calculation. Saving runs on a thread of its
// own that hands each report to the main thread and waits for it.
class Engine : public QObject,
               public MacDeviceHandlerObserver,
               public RecorderObserver,
               public PlayerObserver {
public:
    static constexpr float kRequiredSampleRate = 48000.0f;
    static constexpr int kStartDelayMs = 20;
    static constexpr double kRecordingSeconds = 30.0;
    static constexpr const char* kTestSignalFile = "ts.wav";
    static constexpr const char* kSampleRateMessage =
        "The sample rate for this device can not be set to 48.000Hz. Please try setting the sample rate "
        "of this device to 48.000Hz externally.";
    // Shown with %1 replaced by the number of interruptions.
    static constexpr const char* kRecordingInterruptedKey = "MEASUREMENT_ERROR_RECORDING_INTERRUPTED";
    static constexpr const char* kFilterManagerMessage =
        "An unsolvable problem occured while creating the Filter object.\n\nPlease restart your computer "
        "and try again.";

    // Called once per player with its type, the user-file player first.
    using PlayerFactory = std::function<std::unique_ptr<EnginePlayer>(Engine& engine, int type)>;
    // Writes the filter pack of the records under basePath (ending in "/"),
    // reporting progress from 0 to 1; returns 0 or an export result. A record
    // renamed for a duplicate name carries its new name out.
    using FilterPackExporter =
        std::function<int(const std::string& basePath, std::vector<FilterExportRecord>& records,
                          const std::function<void(float)>& progress)>;

    // init. The observer, the texts and the audio system must outlive the Engine.
    Engine(EngineObserver* mainWindowController, const TextLookup* texts, AudioSystem& audioSystem);
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Replace the parts the Engine creates; call before setupAfterLaunch.
    void setPlayerFactory(PlayerFactory factory) { mPlayerFactory = std::move(factory); }
    void setFilterPackExporter(FilterPackExporter exporter) { mFilterPackExporter = std::move(exporter); }
    // Wall-clock length of the recording timer. 30 s of device time: a
    // faster-than-real-time test device records 30 s in less.
    void setRecordingTimerSeconds(double seconds) { mRecordingTimerSeconds = seconds; }
    double recordingTimerSeconds() const { return mRecordingTimerSeconds; }

    void setupAfterLaunch();

    MacDevice* currentOutputDevice() const override { return rOutputDevice; }
    MacDevice* currentInputDevice() const override { return rInputDevice; }
    const MacDeviceList& outputDevices() const;
    const MacDeviceList& inputDevices() const;
    MacDeviceHandler* deviceHandler() const { return mDeviceHandler.get(); }
    Recorder* recorder() const { return mRecorder.get(); }
    FilterManager* filterManager() const { return mFilterManager.get(); }
    EnginePlayer* userFilePlayer() const { return mUserFilePlayer.get(); }
    EnginePlayer* sweepPlayer() const { return mSweepPlayer.get(); }

    // Devices and sample rates.
    int32_t setSampleRateForDevice(float sampleRate, MacDevice* device);
    int32_t setInputHardwareSampleRate(float sampleRate);
    int32_t setOutputHardwareSampleRate(float sampleRate);
    int32_t checkAndSetDeviceSampleRates();
    void outputDeviceSelectionDidChange(MacDevice* device);
    void inputDeviceSelectionDidChange(MacDevice* device);

    // From the device handler.
    void outputDeviceAdded() override;
    void inputDeviceAdded() override;
    void outputDeviceRemoved() override;
    void inputDeviceRemoved() override;
    void currentOutputDeviceRemoved() override;
    void currentInputDeviceRemoved() override;

    // Test and measurement.
    void testInputWithOutputChannel(MacChannel* outputChannel, MacChannel* inputChannel);
    void stopTestingInput();
    void startMeasurementForOutputChannel(MacChannel* outputChannel, MacChannel* inputChannel);
    void cancelMeasurement();
    void cancelCalculation();

    // From the recorder.
    void testingInputStarted() override;
    void testingInputEnded() override;
    void recordingStarted() override;
    void recordingEnded(MacChannel* outputChannel) override;
    void updateTestingMeter() override;
    void updateRecordingMeter() override;

    // Timer and notification targets.
    void startTestInputDelayed();
    void startMeasurementDelayed();
    void concludeMeasurement();
    void filterCalculationEnded(MacMeasurement* measurement);
    // The channel that holds measurement: the one calculating, else one of the output device's.
    MacChannel* channelOfMeasurement(const MacMeasurement* measurement) const;
    void calculateFiltersForChannel(MacChannel* channel);

    double inputMeter() const;
    void showError(const std::string& message);
    bool isCalculating() const { return mCalculating; }
    bool isMeasurementTimerRunning() const { return mMeasurementTimer != nullptr; }
    // Interruptions of the last measurement's recording or sweep; such a
    // measurement ends like a cancelled one, with the error sheet saying why.
    uint64_t recordingDropouts() const { return mRecordingDropouts; }

    // Playback of user files.
    void setUserFilePath(const std::string& path);
    std::string userFilePath() const;
    bool isUserFilePathSet() const;
    void playUserSound();
    void stopUserSound();
    bool isPlayingUserSound() const;
    void filterPlayback(bool filter);
    void setUserFilePlayerMatrix(const int32_t* matrix);
    void setOutputVolume(float volume);
    float outputVolume() const { return mOutputvolume; }
    // Balance of the user file's two sides, -1 to +1 (kept across playbacks).
    void setUserFileBalance(float balance);
    float userFileBalance() const { return mUserFileBalance; }
    // The user file's output peak level, 0 to 1; 0 while it does not play.
    float userSoundOutputMeter() const;
    void seekUserFileToPosition(double position);
    const FileInfoStruct* userFileInfo() const;
    double relativeUserSoundPosition() const;
    std::string currentUserFilePositionTimeAsString() const;
    static std::string humanReadableStringForTimeInSeconds(double seconds);
    void playingUserFileStarted() override;
    void playingUserFileEnded() override;
    void playingUserFileFailed(PlaybackFailure failure) override;

    // Saving filters. The measurements are copied when the save begins, so
    // that devices may come and go while the saving thread writes.
    void saveFiltersAtPath(const std::string& path);
    void saveFiltersInBackgroundAtPath(const std::string& path); // the saving thread
    void progressFilterExport(float progress);                   // the saving thread
    bool isSavingFilters() const { return mSaving; }

private:
    void observeCalculationEnd();
    void startDelayed(void (Engine::*step)());
    void showSampleRateMessage() { showError(kSampleRateMessage); }
    void stopRecorderIfRecording();
    void stopSweepIfPlaying();
    uint64_t measurementDropouts() const;
    void endInterruptedMeasurement();
    void runOnMainThreadAndWait(const std::function<void()>& work);
    void runSavingReport();
    void finishSavingThread();

    EngineObserver* rMainWindowController;
    const TextLookup* rMLS;
    AudioSystem& rAudioSystem;
    std::unique_ptr<EnginePlayer> mUserFilePlayer;
    std::unique_ptr<EnginePlayer> mSweepPlayer;
    std::vector<EnginePlayer*> mPlayers;
    std::unique_ptr<Recorder> mRecorder;
    std::unique_ptr<FilterManager> mFilterManager;
    std::unique_ptr<MacDeviceHandler> mDeviceHandler;
    bool mRestartPlayingUserFileAfterPlayingStopped = false;
    MacChannel* rInputChannel = nullptr;
    MacChannel* rOutputChannel = nullptr;
    std::unique_ptr<QTimer> mMeasurementTimer;
    MacChannel* mCurrentlyCalculatingChannel = nullptr;
    bool mCalculating = false;
    bool mCalculatingDeviceRemoved = false;
    bool mMeasuringCancelled = false;
    bool mInputFullScaleReported = false;   // in this input test
    uint64_t mDropoutsAtRecordingStart = 0; // recorder and sweep player together
    uint64_t mRecordingDropouts = 0;
    bool mShouldFilterContent = false;
    MacDevice* rOutputDevice = nullptr;
    MacDevice* rInputDevice = nullptr;
    float mOutputvolume = 1.0f;
    float mUserFileBalance = 0.0f;

    PlayerFactory mPlayerFactory;
    FilterPackExporter mFilterPackExporter;
    double mRecordingTimerSeconds = kRecordingSeconds;
    std::unique_ptr<QTimer> mStartTimer; // the 0.02 s start delay
    std::thread mSavingThread;
    bool mSaving = false;
    // Filled on the main thread before the saving thread starts, then the
    // saving thread's alone until its last report (which the main thread runs
    // while the saving thread waits).
    std::vector<FilterExportRecord> mMeasurementsForExport;
    std::vector<QPointer<MacMeasurement>> mExportedMeasurements; // null once destroyed
    // The saving thread's report waiting for the main thread, under mReportMutex.
    const std::function<void()>* mPendingReport = nullptr;
    std::mutex mReportMutex;
    std::condition_variable mReportDone;
    WakeupNotifier mReportWakeup;
};
