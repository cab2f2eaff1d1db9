#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The record of one measured loudspeaker channel: its 30-second microphone
// recording of the sweep, everything the analysis computes from it, and the
// channel's name. Calculate() runs the whole analysis in one call and throws
// CMeasurementException on failure.
//
// Threads: Calculate() runs on one background thread; while it runs, the only
// field another thread may touch is mCancelRequested. The results are read
// only after the calculation has ended.
class CMeasurement {
public:
    static constexpr uint16_t kRecordingSeconds = 30;
    static constexpr uint32_t kRecordingSampleRate = 48000;
    static constexpr uint16_t kRecordingBytesPerSample = 3;
    static constexpr uint32_t kResponseLength = 16385; // mAPFR and mMPFGraph
    static constexpr uint32_t kFilterLength = 4096;    // mMPF48 and mMPF44
    static constexpr size_t kNameSize = 128;           // mName, with its terminating NUL

    CMeasurement() = default;
    virtual ~CMeasurement() = default;
    CMeasurement(const CMeasurement&) = delete;
    CMeasurement& operator=(const CMeasurement&) = delete;

    // Resets the results for a new calculation: flat filters (a unit impulse
    // at unity gain), zero responses, no interval, no cancel request. The
    // recording is kept. Throws 4001 when memory runs out.
    void Init();
    void Clear() { Init(); }

    // Sizes the recording for seconds at sampleRate with bytesPerSample,
    // zeroes it (not clipped) and returns it (mRecordingLengthInBytes bytes). Throws 4001
    // when memory runs out or the size does not fit 32 bits.
    uint8_t* GetBuffer(uint16_t seconds, uint32_t sampleRate, uint16_t bytesPerSample);

    // The whole analysis of mRecording with the inverse sweep and the time
    // window (24-bit integer scale). Returns normally when finished or
    // cancelled; throws CMeasurementException with 4001 to 4006 on failure.
    void Calculate(const double* inverseSweep, size_t inverseSweepLength, const double* timeWindow,
                   size_t timeWindowLength);

    // The filter design from mAPFR and the interval; the last step of Calculate.
    void CalculateMPF();

    // Copies at most 127 characters of name and makes it a valid file name.
    void SetMsrName(const char* name);

    // mMPF48 for 48000, mMPF44 for 44100, null for any other rate.
    const double* GetMPF(uint32_t sampleRate) const;
    static uint32_t GetMPFLength() { return kFilterLength; }

    // The recording clipped: the measurement may stand, but the level was set too high.
    bool IsClipped() const { return mClippedRuns > 0; }

    bool CancelRequested() const { return mCancelRequested.load(std::memory_order_relaxed); }

    std::vector<uint8_t> mRecording;      // packed 24-bit samples, mRecordingLengthInBytes bytes
    uint32_t mSampleRate = 0;             // of the recording, Hz
    uint16_t mBytesPerSample = 0;         // only 3 is analysed
    uint32_t mNumSamples = 0;             // sample rate * seconds
    uint32_t mRecordingLengthInBytes = 0; // mNumSamples * mBytesPerSample
    std::vector<double> mAPFR;            // normalised power response, bin k at k * 48000 / 16384 Hz
    std::vector<double> mMPFGraph;        // the 48 kHz filter's curve in dB, k * 48000 / 32768 Hz
    std::vector<double> mMPF48;           // correction filter for 48 kHz, filter scale
    std::vector<double> mMPF44;           // correction filter for 44.1 kHz, filter scale
    uint32_t mAPFRLength = 0;
    uint32_t mMPFGraphLength = 0;
    uint32_t mMPF48Length = 0;
    uint32_t mMPF44Length = 0;
    uint32_t mIntervalStart = 0; // first bin of the analysis interval
    uint32_t mIntervalEnd = 0;   // the interval is mIntervalStart <= k < mIntervalEnd
    bool mNoisy = false;         // a bin of the interval lies within 10 dB of the noise
    uint32_t mClippedRuns = 0;   // full-scale runs of the recording (set by Calculate; Init keeps it)
    std::atomic<bool> mCancelRequested{false}; // set from another thread, read between stages
    char mName[kNameSize] = {};                // NUL-terminated, valid as a file name
    std::vector<double> mSmoothedLogResponse;  // smoothed response on the log axis, for the export
    int32_t mLinearAxisLength = 0;             // points of the fine linear axis under the log axis
    double mMPF48HeadroomDb = 0.0;             // what NormalizeFilterGain left on mMPF48 (negative: lowered)
    double mMPF44HeadroomDb = 0.0;             // the same for mMPF44

private:
    void RunCalculation(const double* inverseSweep, size_t inverseSweepLength, const double* timeWindow,
                        size_t timeWindowLength);
    void RunFilterDesign();
    [[noreturn]] void ResetResultsAndThrow(int32_t errorCode);
};
