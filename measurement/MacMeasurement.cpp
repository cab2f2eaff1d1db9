#include "measurement/MacMeasurement.h"

#include "audio/MacChannel.h"
#include "audio/SystemLog.h"
#include "measurement/CMeasurementException.h"
#include "measurement/FilterManager.h"
#include "measurement/MeasurementNotificationCenter.h"
#include "measurement/RecordingConversion.h"

#include <condition_variable>
#include <mutex>
#include <system_error>

// The calculation thread waits here until its announcement has been handled,
// or until the main thread lets it go because it waits for the thread itself.
struct MacMeasurement::CalculationHandOver {
    std::mutex mutex;
    std::condition_variable releasedChanged;
    bool released = false;

    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        releasedChanged.notify_all();
    }

    void waitForRelease() {
        std::unique_lock lock(mutex);
        releasedChanged.wait(lock, [this] { return released; });
    }
};

MacMeasurement::MacMeasurement(MacChannel* channel)
    : mMeasurement(std::make_unique<CMeasurement>()), mChannel(channel) {
    try {
        initialiseRecord();
    } catch (...) {
        // The record stays uninitialised; a calculation initialises it again.
    }
}

MacMeasurement::~MacMeasurement() {
    if (mCalculationThread.joinable())
        mMeasurement->mCancelRequested = true;
    finishCalculationThread();
    // An announcement still queued for this object is dropped with it by ~QObject.
}

void MacMeasurement::initialiseRecord() {
    mMeasurement->Init();
    mMeasurement->SetMsrName(mChannel ? mChannel->name().c_str() : "");
}

void MacMeasurement::reset() {
    // The calculation thread works on the record until it announces the end.
    if (isCalculating())
        mMeasurement->mCancelRequested = true;
    finishCalculationThread();

    mMeasurementError = kNoError;
    mMeasurement = std::make_unique<CMeasurement>();
    try {
        initialiseRecord();
    } catch (...) {
        SystemLog("couldn't initialise CMeasurement");
    }
    mCancelled = false;
    mComplete = false;
}

void MacMeasurement::calculateFilterForRecording(std::span<float> recording) {
    if (isCalculating()) {
        SystemLog("MacMeasurement - a calculation is already running");
        return;
    }
    finishCalculationThread();

    mCalculating = true;
    mComplete = false;
    mCancelled = false;

    uint8_t* buffer = getRecordingBufferForSampleRate(float(CMeasurement::kRecordingSampleRate), 24);
    if (!buffer) {
        endWithoutCalculation();
        return;
    }
    ConvertRecordingToInt24(recording, buffer, getRecordingLengthInBytes() / 3);

    auto handOver = std::make_shared<CalculationHandOver>();
    try {
        mCalculationThread = std::thread([this, handOver] { calculateInBackground(handOver); });
    } catch (const std::system_error&) {
        endWithoutCalculation();
        return;
    }
    mHandOver = std::move(handOver);
}

void MacMeasurement::calculateInBackground(const std::shared_ptr<CalculationHandOver>& handOver) {
    // A cancel that came before the record's Init() would be cleared by it.
    if (!isCancelled()) {
        try {
            const RawAudioFileStruct inverseSweep = FilterManager::tsi();
            const RawAudioFileStruct timeWindow = FilterManager::timeWindow();
            mMeasurement->Calculate(inverseSweep.mData.data(), inverseSweep.mData.size(),
                                    timeWindow.mData.data(), timeWindow.mData.size());
        } catch (const CMeasurementException& exception) {
            mMeasurementError =
                exception.GetErrorCode() == kMeasurementTooNoisy ? kTooNoisy : kCalculationFailed;
        } catch (...) {
            SystemLog("The filter calculation failed for unknown reason.");
            mMeasurementError = kCalculationFailed;
        }
    }
    if (measurementError() == kNoError && !isCancelled()) {
        mComplete = true;
        // cancel() clears mComplete after setting mCancelled; if it slipped in
        // between the check and the store, undo the store.
        if (isCancelled())
            mComplete = false;
    }
    mCalculating = false;

    QMetaObject::invokeMethod(
        this,
        [this, handOver] {
            announceCalculationEnded(); // may destroy this measurement
            handOver->release();
        },
        Qt::QueuedConnection);
    handOver->waitForRelease();
}

void MacMeasurement::endWithoutCalculation() {
    mMeasurementError = kCalculationFailed;
    mCalculating = false;
    // From the event loop, as a calculation's end would be: after the caller has reported the start.
    QMetaObject::invokeMethod(
        this, [this] { announceCalculationEnded(); }, Qt::QueuedConnection);
}

void MacMeasurement::announceCalculationEnded() {
    emit MeasurementNotificationCenter::defaultCenter().filterCalculationEnded(this);
}

void MacMeasurement::finishCalculationThread() {
    if (!mCalculationThread.joinable())
        return;
    // The thread may be waiting for its announcement, which only this thread could deliver.
    mHandOver->release();
    mCalculationThread.join();
    mHandOver.reset();
}

void MacMeasurement::cancel() {
    mMeasurement->mCancelRequested = true;
    mCancelled = true;
    mComplete = false;
}

void MacMeasurement::setRemoved(bool remove) {
    (void)remove; // a removal stops the calculation whatever the flag says
    mMeasurement->mCancelRequested = true;
}

uint8_t* MacMeasurement::getRecordingBufferForSampleRate(float sampleRate, uint32_t bitRate) {
    // Out of range, the conversion to an unsigned rate would be undefined.
    if (!(sampleRate >= 0.0f && sampleRate < 4294967296.0f))
        return nullptr;
    try {
        return mMeasurement->GetBuffer(kRecordingSeconds, uint32_t(sampleRate), uint16_t(bitRate / 8));
    } catch (...) {
        return nullptr;
    }
}
