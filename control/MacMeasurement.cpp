#include "control/MacMeasurement.h"

#include "control/FilterManager.h"
#include "control/MeasurementNotificationCenter.h"
#include "control/SystemLog.h"
#include "control/WakeupNotifier.h"
#include "measurement/CMeasurementException.h"
#include "measurement/RecordingConversion.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>

// How one calculation's end travels to the main thread. The calculation
// thread marks the end and wakes the main thread, then waits until the
// announcement has been handled, or until the main thread lets it go because
// it waits for the thread itself. Everything the calculation wrote before
// marking the end is visible to the main thread once it has taken the end
// under the same mutex.
struct MacMeasurement::CalculationHandOver {
    std::mutex mutex;
    std::condition_variable releasedChanged;
    bool ended = false;    // the calculation has ended and its status is set
    bool taken = false;    // the main thread has taken the end for its announcement
    bool released = false; // the calculation thread need not wait any longer

    void markEnded() {
        std::lock_guard lock(mutex);
        ended = true;
    }

    // True once for an ended calculation.
    bool takeEnd() {
        std::lock_guard lock(mutex);
        if (!ended || taken)
            return false;
        taken = true;
        return true;
    }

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

MacMeasurement::MacMeasurement(std::string channelName)
    : mMeasurement(std::make_unique<CMeasurement>()), mChannelName(std::move(channelName)) {
    try {
        initialiseRecord();
    } catch (...) {
        // The record stays uninitialised; a calculation initialises it again.
    }
}

MacMeasurement::~MacMeasurement() {
    if (mCalculationThread.joinable())
        mMeasurement->mCancelRequested = true;
    finishCalculationThread(false);
    // An announcement still queued for this object is dropped with it by ~QObject.
}

void MacMeasurement::initialiseRecord() {
    mMeasurement->Init();
    mMeasurement->SetMsrName(mChannelName.c_str());
}

void MacMeasurement::reset() {
    // The calculation thread works on the record until it announces the end.
    if (isCalculating())
        mMeasurement->mCancelRequested = true;
    finishCalculationThread(true);

    mMeasurementError = kNoError;
    mRecordErrorCode = 0;
    dropLogGraphs();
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
    finishCalculationThread(true);

    mCalculating = true;
    mComplete = false;
    mCancelled = false;
    mRecordErrorCode = 0;
    dropLogGraphs();

    uint8_t* buffer = getRecordingBufferForSampleRate(float(CMeasurement::kRecordingSampleRate), 24);
    if (!buffer) {
        endWithoutCalculation();
        return;
    }
    ConvertRecordingToInt24(recording, buffer, getRecordingLengthInBytes() / 3);

    if (!mEndWakeup)
        mEndWakeup = std::make_unique<WakeupNotifier>([this] { takeCalculationEnd(); });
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
            mRecordErrorCode = exception.GetErrorCode();
            mMeasurementError =
                exception.GetErrorCode() == kMeasurementTooNoisy ? kTooNoisy : kCalculationFailed;
        } catch (...) {
            SystemLog("The filter calculation failed for unknown reason.");
            mRecordErrorCode = kMeasurementNoResult;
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

    handOver->markEnded();
    mEndWakeup->wake();
    handOver->waitForRelease();
}

void MacMeasurement::takeCalculationEnd() {
    if (mHandOver && mHandOver->takeEnd())
        postAnnouncement(mHandOver);
}

void MacMeasurement::endWithoutCalculation() {
    mMeasurementError = kCalculationFailed;
    mRecordErrorCode = kMeasurementNoResult;
    mCalculating = false;
    postAnnouncement(nullptr);
}

void MacMeasurement::postAnnouncement(std::shared_ptr<CalculationHandOver> handOver) {
    // Through the event loop even on the main thread: the caller reports the
    // start first, and an observer may destroy this measurement safely.
    QMetaObject::invokeMethod(
        this,
        [this, handOver] {
            emit MeasurementNotificationCenter::defaultCenter().filterCalculationEnded(this);
            if (handOver)
                handOver->release();
        },
        Qt::QueuedConnection);
}

void MacMeasurement::finishCalculationThread(bool announcePendingEnd) {
    if (!mCalculationThread.joinable())
        return;
    // The thread may be waiting for its announcement, which only this thread could deliver.
    mHandOver->release();
    mCalculationThread.join();
    if (announcePendingEnd && mHandOver->takeEnd())
        postAnnouncement(mHandOver);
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

void MacMeasurement::setCalculatedRecord(std::unique_ptr<CMeasurement> record) {
    if (!record || isCalculating())
        return;
    finishCalculationThread(true);
    dropLogGraphs();
    mMeasurement = std::move(record);
    mMeasurementError = kNoError;
    mRecordErrorCode = 0;
    mCancelled = false;
    mComplete = true;
}

const float* MacMeasurement::getLogAPFRGraph(const GraphParams& params) {
    return makeLogGraph(mAPFRLogGraph, mAPFRGraphRecords, mMeasurement->mAPFR, getAPFRGraphLength(),
                        float(CMeasurement::kResponseLength) / 48000.0f, true, params);
}

const float* MacMeasurement::getLogMPFGraph(const GraphParams& params) {
    // The filter curve holds the response it corrects; negated it shows the filter's gain.
    return makeLogGraph(mMPFLogGraph, mMPFGraphRecords, mMeasurement->mMPFGraph, getMPFGraphLength(),
                        float(getMPFGraphLength()) / 24000.0f, false, params);
}

const float* MacMeasurement::makeLogGraph(std::unique_ptr<CLogGraph>& graph, float& records,
                                          const std::vector<double>& source, uint32_t length,
                                          float pointsPerHz, bool linearPower, const GraphParams& params) {
    graph.reset();
    records = 0.0f;
    // Only a finished calculation's results may be read, and only they mean anything.
    if (!isMeasurementComplete() || isCalculating() || length == 0 || source.empty())
        return nullptr;
    try {
        auto made = std::make_unique<CLogGraph>(
            source.data(), static_cast<uint32_t>(std::min<size_t>(length, source.size())), pointsPerHz);
        if (made->Init() != 0)
            return nullptr;
        made->mLinearPower = linearPower;
        made->mSign = linearPower ? 1.0f : -1.0f; // a curve in dB is the filter's: shown negated
        made->PlotChanged(params);
        int32_t count = 0;
        int32_t offset = 0;
        const float* curve = made->GetGraph(count, offset);
        records = static_cast<float>(count);
        graph = std::move(made);
        return curve;
    } catch (...) {
        records = 0.0f;
        return nullptr;
    }
}

void MacMeasurement::dropLogGraphs() {
    mAPFRLogGraph.reset();
    mMPFLogGraph.reset();
    mAPFRGraphRecords = 0.0f;
    mMPFGraphRecords = 0.0f;
}
