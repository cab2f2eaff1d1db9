#pragma once

#include "measurement/CLogGraph.h"
#include "measurement/CMeasurement.h"

#include <QObject>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>

class WakeupNotifier;

// The measurement of one output channel: owns its record, turns the
// recorder's float recording into the record's 24-bit recording, runs the
// calculation on a thread of its own and keeps the outcome as three flags and
// an error number. The end of every calculation is announced once, on the
// main thread, through MeasurementNotificationCenter::filterCalculationEnded.
//
// Threads: everything but the calculation runs on the thread that created the
// object (the main thread, which runs the Qt event loop that delivers the
// announcement). The flags are atomics written by the calculation thread; the
// record's results are read only after the announcement. The calculation
// thread hands its end over through a mutex and an eventfd wake-up and waits
// while the announcement is handled; whenever the main thread has
// to wait for the calculation thread instead (a new calculation, reset,
// destruction) it first lets that wait go, so the two never wait for each
// other. A destroyed measurement announces nothing.
class MacMeasurement : public QObject {
public:
    // mMeasurementError
    static constexpr int32_t kNoError = 0;
    static constexpr int32_t kCalculationFailed = 1;
    static constexpr int32_t kTooNoisy = 2;

    static constexpr uint16_t kRecordingSeconds = 30;

    // initMeasurementForChannel: — the record is named after the channel
    // (channelName, in UTF-8). The measurement knows nothing more of its
    // channel: whoever needs the channel of an announced measurement asks the
    // device model (MacChannel::holdsMeasurement).
    explicit MacMeasurement(std::string channelName);
    MacMeasurement(std::nullptr_t) = delete; // a name, never a null pointer
    // Cancels a running calculation and waits for its thread.
    ~MacMeasurement() override;
    MacMeasurement(const MacMeasurement&) = delete;
    MacMeasurement& operator=(const MacMeasurement&) = delete;

    // A fresh record and no error, not cancelled, not complete. Meant for an
    // idle measurement; a calculation still running is cancelled and waited for.
    void reset();

    // recording: mono float samples at 48000 Hz, full scale ±1.0; clipped in
    // place. Fills the record's 30-second recording (silence after a shorter
    // recording, a longer one is cut) and starts the calculation thread.
    // Ignored while a calculation runs.
    void calculateFilterForRecording(std::span<float> recording);

    void cancel();                // the running calculation stops at its next check
    void setRemoved(bool remove); // the channel's device has gone: stop the calculation

    // The record's 30-second recording buffer, sized and zeroed; null when the
    // record cannot provide it. Virtual so that a failing buffer can be tried.
    virtual uint8_t* getRecordingBufferForSampleRate(float sampleRate, uint32_t bitRate);
    uint32_t getRecordingLengthInBytes() const { return mMeasurement->mRecordingLengthInBytes; }

    const std::string& channelName() const { return mChannelName; }
    CMeasurement* cMeasurement() const { return mMeasurement.get(); }
    int32_t measurementError() const { return mMeasurementError.load(); }
    void setMeasurementError(int32_t error) { mMeasurementError.store(error); }
    // The record's own code of the last calculation's failure (4001 ... 4008
    // of CMeasurementException); 0 while none failed. Callers that tell the
    // user why (the command line) read it after the announcement.
    int32_t recordErrorCode() const { return mRecordErrorCode.load(); }
    bool isMeasurementComplete() const { return mComplete.load(); }
    bool isCancelled() const { return mCancelled.load(); }
    bool isCalculating() const { return mCalculating.load(); }
    void setCalculating(bool calculating) { mCalculating.store(calculating); }

    // The record's results; valid only when the measurement is complete.
    const double* getMPF48() const { return mMeasurement->GetMPF(48000); }
    uint32_t getMPF48Length() const { return mMeasurement->mMPF48Length; }
    const double* getMPF44() const { return mMeasurement->GetMPF(44100); }
    uint32_t getMPF44Length() const { return mMeasurement->mMPF44Length; }
    const double* getAPFRGraph() const { return mMeasurement->mAPFR.data(); }
    uint32_t getAPFRGraphLength() const { return mMeasurement->mAPFRLength; }
    const double* getMPFGraph() const { return mMeasurement->mMPFGraph.data(); }
    uint32_t getMPFGraphLength() const { return mMeasurement->mMPFGraphLength; }

    // Takes a record whose calculation has already ended without error (the
    // command line analyses on its own thread); the measurement becomes
    // complete. Ignored while a calculation runs.
    void setCalculatedRecord(std::unique_ptr<CMeasurement> record);

    // The curves of the graph view, one vertical pixel position per column
    // of the graph that params describes: the measured response in dB, and
    // the filter's gain in dB up to 24 kHz. Null when the measurement has no
    // result to show (not complete, or calculating: the record is being
    // written) or the curve cannot be made.
    //
    // The measurement owns the graph object behind each curve: a curve stays
    // valid until the next call of the same operation, reset(), a new
    // calculation or the measurement's end. Callers copy it at once.
    const float* getLogAPFRGraph(const GraphParams& params);
    const float* getLogMPFGraph(const GraphParams& params);
    // Columns of the last curve of each kind (0 after a call that gave none).
    uint32_t getLogAPFRGraphLength() const { return static_cast<uint32_t>(mAPFRGraphRecords); }
    uint32_t getLogMPFGraphLength() const { return static_cast<uint32_t>(mMPFGraphRecords); }

private:
    struct CalculationHandOver;

    void initialiseRecord(); // Init() and the channel's name; throws what the record throws
    // calculateInBackground: — on the calculation thread.
    void calculateInBackground(const std::shared_ptr<CalculationHandOver>& handOver);
    void takeCalculationEnd(); // main thread, woken by the calculation thread
    void endWithoutCalculation();
    void postAnnouncement(std::shared_ptr<CalculationHandOver> handOver);
    const float* makeLogGraph(std::unique_ptr<CLogGraph>& graph, float& records,
                              const std::vector<double>& source, uint32_t length, float pointsPerHz,
                              bool linearPower, const GraphParams& params);
    void dropLogGraphs();
    // Lets the thread go and joins it; its end, not yet announced, can still be.
    void finishCalculationThread(bool announcePendingEnd);

    std::unique_ptr<CMeasurement> mMeasurement; // never null
    std::string mChannelName;                   // the record's name comes from it
    float mMPFGraphRecords = 0.0f;              // points of the last filter curve
    float mAPFRGraphRecords = 0.0f;             // points of the last response curve
    std::unique_ptr<CLogGraph> mAPFRLogGraph;   // behind the last response curve
    std::unique_ptr<CLogGraph> mMPFLogGraph;    // behind the last filter curve
    std::atomic<int32_t> mMeasurementError{kNoError};
    std::atomic<int32_t> mRecordErrorCode{0};
    std::atomic<bool> mCancelled{false};
    std::atomic<bool> mComplete{false}; // the last calculation ended without error or cancellation
    std::atomic<bool> mCalculating{false};

    std::unique_ptr<WakeupNotifier> mEndWakeup;     // made on the main thread with the first calculation
    std::shared_ptr<CalculationHandOver> mHandOver; // of mCalculationThread
    std::thread mCalculationThread;                 // the last calculation's; joined by the main thread
};
