/*
 * Runs one channel's analysis. GetBuffer sizes and zeroes the recording. Calculate converts it to
 * doubles at the analysis rate, deconvolves it with the inverse sweep, and derives the normalised
 * power response and a noise spectrum. It then picks the usable interval and designs correction
 * filters for 48 and 44.1 kHz, plus a graph of the 48 kHz one. A check of mCancelRequested follows
 * each stage, and a cancelled run returns without an exception. The public wrappers turn running
 * out of memory into code 4001. Init, which RunCalculation calls first, resets the results and
 * clears a pending cancel request.
 */
#include "measurement/CMeasurement.h"
#include "core/SampleScales.h"

#include "core/FileHelpers.h"
#include "core/SampleConversions.h"
#include "core/Utf8Prefix.h"
#include "measurement/AnalysisBasics.h"
#include "measurement/CMeasurementException.h"
#include "measurement/Clipping.h"
#include "measurement/Deconvolution.h"
#include "measurement/FilterDesign.h"
#include "measurement/LogResponse.h"
#include "measurement/ResponseChecks.h"
#include "measurement/Spectra.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

namespace {

constexpr size_t kSweepPeriod = 16384; // samples of the test sweep's period at the recording rate
constexpr uint32_t kSkipSeconds = 3;   // the start of the recording, where the room is not yet steady
constexpr double kNormalizeBandStartHz = 200.0;
constexpr double kNormalizeBandEndHz = 5000.0;
constexpr double kNormalizeCapDb = 10.0;
constexpr double kIntervalLevelDb = -3.0;
constexpr double kIntervalNoiseDistanceDb = 10.0;
constexpr double kNoiseAbortDb = 5.0;
constexpr double kNoiseWarningDb = 10.0;
constexpr double kEdgeFloor = 0.251188643150958; // -6 dB of power
constexpr double kLowerClamp = 0.1;              // the correction boosts by at most 10 dB
constexpr double kUpperClamp = 10.0;             // and cuts by at most 10 dB
constexpr int32_t kSmoothing = 6;
constexpr uint32_t kGraphExponent = 12;
constexpr uint32_t kGraphDivisor = 1;
constexpr double kFilterGainDb = 0.0;

// Every failure leaves the record as a CMeasurementException carrying errorCode.
[[noreturn]] void Fail(int32_t errorCode) {
    throw CMeasurementException(errorCode);
}

// Headroom that NormalizeFilterGain reports for a unit impulse: 8388607 / 4194304.
double UnitImpulseHeadroomDb() {
    // With the values in the comment above this is 20 * log10(8388607 / 4194304), about 6.02 dB: a
    // unit impulse at unity sits one bit below 24-bit full scale.
    return 20.0 * std::log10(kInt24Max / kFilterScaleUnity);
}

// A flat filter: kFilterLength coefficients, kFilterScaleUnity at index 0 and zeros after it, so
// convolving with it leaves the signal as it is.
void ResetFilter(std::vector<double>& filter, uint32_t& length) {
    filter.assign(CMeasurement::kFilterLength, 0.0);
    filter[0] = kFilterScaleUnity;
    length = CMeasurement::kFilterLength;
}

} // namespace

void CMeasurement::Init() {
    try {
        // RunCalculation begins with Init, so a cancel request made before a calculation starts is
        // cleared and has no effect on it.
        mCancelRequested.store(false, std::memory_order_relaxed);
        mNoisy = false;
        mIntervalStart = 0;
        mIntervalEnd = 0;
        // The responses are zero-filled at full length; the recording, its format fields and
        // mClippedRuns are not touched.
        mAPFR.assign(kResponseLength, 0.0);
        mAPFRLength = kResponseLength;
        mMPFGraph.assign(kResponseLength, 0.0);
        mMPFGraphLength = kResponseLength;
        ResetFilter(mMPF44, mMPF44Length);
        ResetFilter(mMPF48, mMPF48Length);
        // Both headroom fields match the unit-impulse filters just set, about 6.02 dB each.
        mMPF48HeadroomDb = UnitImpulseHeadroomDb();
        mMPF44HeadroomDb = UnitImpulseHeadroomDb();
        mLinearAxisLength = 0;
        mSmoothedLogResponse = {};
    } catch (const std::bad_alloc&) {
        Fail(kMeasurementNoResult);
    }
}

uint8_t* CMeasurement::GetBuffer(uint16_t seconds, uint32_t sampleRate, uint16_t bytesPerSample) {
    // Counts are computed in 64 bits so the check below sees the true size: 30 s at 48000 Hz with
    // 3 bytes gives 1,440,000 samples and 4,320,000 bytes, well inside 32 bits.
    const uint64_t samples = uint64_t{sampleRate} * seconds;
    const uint64_t bytes = samples * bytesPerSample;
    if (samples > std::numeric_limits<uint32_t>::max() || bytes > std::numeric_limits<uint32_t>::max())
        Fail(kMeasurementNoResult);
    try {
        // A buffer of the same size is zeroed in place. Any other size gets a fresh zeroed vector,
        // and the swap releases the old storage when the temporary is destroyed. If the allocation
        // throws, the old buffer and its counts are left unchanged.
        if (mRecording.size() == bytes)
            std::fill(mRecording.begin(), mRecording.end(), uint8_t{0});
        else
            std::vector<uint8_t>(bytes).swap(mRecording);
    } catch (const std::bad_alloc&) {
        Fail(kMeasurementNoResult);
    }
    // Set only once the buffer exists, so the counts always describe it.
    mSampleRate = sampleRate;
    mBytesPerSample = bytesPerSample;
    // The casts cannot truncate, since both counts were checked against the 32-bit limit above.
    mNumSamples = static_cast<uint32_t>(samples);
    mRecordingLengthInBytes = static_cast<uint32_t>(bytes);
    // A new buffer holds no clipped runs until the next Calculate counts them.
    mClippedRuns = 0;
    return mRecording.data();
}

void CMeasurement::Calculate(const double* inverseSweep, size_t inverseSweepLength, const double* timeWindow,
                             size_t timeWindowLength) {
    try {
        // Only std::bad_alloc is translated here; a CMeasurementException thrown inside passes
        // through unchanged.
        RunCalculation(inverseSweep, inverseSweepLength, timeWindow, timeWindowLength);
    } catch (const std::bad_alloc&) {
        Fail(kMeasurementNoResult);
    }
}

void CMeasurement::CalculateMPF() {
    try {
        // The design works from whatever mAPFR and interval the record holds at the time.
        RunFilterDesign();
    } catch (const std::bad_alloc&) {
        Fail(kMeasurementNoResult);
    }
}

void CMeasurement::ResetResultsAndThrow(int32_t errorCode) {
    // The results go back to the flat state before the throw, so a failure after mAPFR or the
    // interval were written leaves neither behind.
    Init();
    Fail(errorCode);
}

void CMeasurement::RunCalculation(const double* inverseSweep, size_t inverseSweepLength,
                                  const double* timeWindow, size_t timeWindowLength) {
    Init();
    if (mBytesPerSample != kRecordingBytesPerSample)
        Fail(kMeasurementNot24Bit);
    // A reference signal that could not be loaded must not let the analysis
    // run on nothing, or without its window.
    if (inverseSweep == nullptr || inverseSweepLength == 0 || timeWindow == nullptr || timeWindowLength == 0)
        Fail(kMeasurementNoResult);
    // Zero-stuffing needs a rate the analysis rate is a whole multiple of, at least once.
    if (mSampleRate == 0 || mSampleRate > kAnalysisRate)
        Fail(kMeasurementNoResult);
    // The fields are public, so the counts are checked against the real buffer size before any of
    // it is read.
    if (mRecording.size() < size_t{mNumSamples} * mBytesPerSample)
        Fail(kMeasurementNoResult);

    // mSampleRate lies in 1..kAnalysisRate here, so stride is at least 1; a rate that does not
    // divide kAnalysisRate evenly is rounded down by the integer division.
    const uint16_t stride = static_cast<uint16_t>(kAnalysisRate / mSampleRate);
    // stride * samples: twice the samples at 48 and 44.1 kHz, and room for
    // every stuffed sample at lower rates.
    std::vector<double> upsampled(size_t{stride} * mNumSamples, 0.0);
    Int24Arr_To_Double64(mRecording.data(), upsampled.data(), mNumSamples, stride);
    // Known before any result, so a clipped recording is reported even when it fails.
    mClippedRuns = static_cast<uint32_t>(CountClippedRuns(upsampled.data(), mNumSamples, stride, kInt24Max));
    // A cancel here returns normally and leaves the results as Init set them.
    if (CancelRequested())
        return;

    int32_t status = kStageOk;
    // The cancel flag is passed down, so the deconvolution can stop between blocks; it then
    // returns an empty result with kStageOk. That is why the cancel check comes before the
    // empty-result check.
    std::vector<double> deconvolved = DeconvolveRecording(inverseSweep, inverseSweepLength, upsampled.data(),
                                                          upsampled.size(), status, &mCancelRequested);
    // Released at once to lower peak memory, since later stages need only the deconvolved signal.
    upsampled = {};
    if (CancelRequested())
        return;
    if (status == kStageInverseTooLong)
        Fail(kMeasurementInverseTooLong);
    if (deconvolved.empty())
        Fail(kMeasurementNoResult);

    // The sweep period in analysis-rate samples; with a stride of 2 it is 32768.
    const size_t period = size_t{stride} * kSweepPeriod;
    std::vector<double> response =
        ComputeAPFR(timeWindow, timeWindowLength, deconvolved.data(), deconvolved.size(), kAnalysisRate,
                    period, kSkipSeconds, false, status);
    if (CancelRequested())
        return;
    // ComputeAPFR signals failure through a result of the wrong size. Only kStageNoImpulse gets
    // its own code; any other cause becomes 4001.
    if (response.size() != kResponseLength)
        ResetResultsAndThrow(status == kStageNoImpulse ? kMeasurementNoImpulse : kMeasurementNoResult);
    mAPFR = std::move(response);
    mAPFRLength = kResponseLength;

    // The scale that _normalize returns is passed on to ComputeNoiseSpectrum below.
    const double scale =
        _normalize(mAPFRLength, mAPFR.data(), kNormalizeBandStartHz, kNormalizeBandEndHz, kNormalizeCapDb);
    if (CancelRequested())
        return;

    std::vector<double> noise =
        ComputeNoiseSpectrum(deconvolved.data(), deconvolved.size(), timeWindow, timeWindowLength, period,
                             kAnalysisRate, kSkipSeconds, false, scale, inverseSweep, inverseSweepLength);
    deconvolved = {};
    if (CancelRequested())
        return;
    // Unlike the interval failures below, this one leaves the normalised mAPFR in the record.
    if (noise.size() != kResponseLength)
        Fail(kMeasurementNoResult);

    // The reference level comes from the normalisation band: an interval that
    // leaves part of it out has measured no reference, only a mode or a hum.
    if (!FindInterval(mIntervalStart, mIntervalEnd, mAPFR.data(), noise.data(), mAPFRLength, kIntervalLevelDb,
                      kIntervalNoiseDistanceDb) ||
        !IntervalHoldsNormalizationBand(mIntervalStart, mIntervalEnd, kNormalizeBandStartHz,
                                        kNormalizeBandEndHz))
        ResetResultsAndThrow(kMeasurementNoInterval);
    if (CancelRequested())
        return;
    // IsIntervalNoisy writes mNoisy, and only a true return aborts, so a measurement with mNoisy
    // set still reaches the filter design.
    if (IsIntervalNoisy(mIntervalStart, mIntervalEnd, mAPFR.data(), noise.data(), kNoiseAbortDb,
                        kNoiseWarningDb, mNoisy))
        ResetResultsAndThrow(kMeasurementTooNoisy);
    noise = {};
    // The design checks the flag again between its own stages.
    if (!CancelRequested())
        RunFilterDesign();
}

void CMeasurement::RunFilterDesign() {
    // A cancelled design leaves no smoothed response behind for the export.
    auto cancelled = [this] {
        if (!CancelRequested())
            return false;
        mSmoothedLogResponse = {};
        return true;
    };
    // A direct CalculateMPF can meet an empty or mismatched mAPFR, which fails with 4001.
    if (mAPFR.size() != mAPFRLength || mAPFRLength == 0)
        Fail(kMeasurementNoResult);

    // Outside the analysis interval the response counts as flat.
    std::vector<double> work(mAPFR);
    // With the interval [10, 500) on 16385 bins, bins 0..9 and 500..16384 become 1.0. After Init
    // the interval is [0, 0), so flatFrom is 0 and every bin turns flat. The clamp to length - 1
    // always flattens the last bin.
    const uint32_t flatBelow = std::min(mIntervalStart, mAPFRLength);
    const uint32_t flatFrom = std::min(mIntervalEnd, mAPFRLength - 1);
    std::fill(work.begin(), work.begin() + flatBelow, 1.0);
    std::fill(work.begin() + flatFrom, work.end(), 1.0);
    if (cancelled())
        return;

    int32_t fineLength = 0;
    // fineLength receives the point count of the fine linear axis, which both per-rate magnitude
    // computations below need.
    std::vector<double> logResponse =
        MakeLogFrequencyResponse(work.data(), kEdgeFloor, kLowerClamp, kUpperClamp, fineLength);
    work = {};
    if (logResponse.empty())
        Fail(kMeasurementNoResult);
    mLinearAxisLength = fineLength;
    if (cancelled())
        return;

    // Unlike the other intermediates it is kept in the record, because the export reads it.
    mSmoothedLogResponse = SmoothLogResponse(logResponse.size(), logResponse.data(), kSmoothing);
    if (mSmoothedLogResponse.empty())
        Fail(kMeasurementNoResult);
    if (cancelled())
        return;

    // The same smoothed log response is evaluated once for each rate, 48000 here and 44100 below.
    std::vector<double> magnitude48 =
        MakeLinearCorrectionMagnitude(mSmoothedLogResponse, kFilterLength, mLinearAxisLength, 48000);
    if (magnitude48.empty())
        Fail(kMeasurementNoResult);
    if (cancelled())
        return;
    std::vector<double> filter48 = _GetMPFfromAPFR(magnitude48.data(), kFilterLength);
    // A filter of any other length fails with 4001 before the member is replaced.
    if (filter48.size() != kFilterLength)
        Fail(kMeasurementNoResult);
    mMPF48 = std::move(filter48);
    mMPF48Length = kFilterLength;
    magnitude48 = {};
    if (cancelled())
        return;

    const std::vector<double> magnitude44 =
        MakeLinearCorrectionMagnitude(mSmoothedLogResponse, kFilterLength, mLinearAxisLength, 44100);
    if (magnitude44.empty())
        Fail(kMeasurementNoResult);
    if (cancelled())
        return;
    std::vector<double> filter44 = _GetMPFfromAPFR(magnitude44.data(), kFilterLength);
    if (filter44.size() != kFilterLength)
        Fail(kMeasurementNoResult);
    mMPF44 = std::move(filter44);
    mMPF44Length = kFilterLength;
    logResponse = {};
    if (cancelled())
        return;

    // The graph shows the filter's shape before its gain is set.
    std::vector<double> graph = MakeFilterGraph(mMPF48.data(), mMPF48.size(), kGraphExponent, kGraphDivisor);
    if (graph.size() != kResponseLength)
        Fail(kMeasurementNoResult);
    mMPFGraph = std::move(graph);
    mMPFGraphLength = kResponseLength;

    // The gain is set only after the graph has been taken; the headroom each call returns is
    // stored per filter.
    mMPF48HeadroomDb = NormalizeFilterGain(mMPF48.data(), mMPF48Length, kFilterLength, kFilterGainDb);
    mMPF44HeadroomDb = NormalizeFilterGain(mMPF44.data(), mMPF44Length, kFilterLength, kFilterGainDb);
}

void CMeasurement::SetMsrName(const char* name) {
    // Zeroing all 128 bytes first guarantees the terminating NUL, because at most 127 bytes are
    // copied. strnlen stops reading an unterminated name after 128 bytes, and a null name leaves
    // an empty string.
    std::memset(mName, 0, sizeof mName);
    if (name != nullptr)
        std::memcpy(mName, name,
                    Utf8PrefixLength(std::string_view(name, strnlen(name, kNameSize)), kNameSize - 1));
    ReplaceInvalidFileNameChars(mName, '_');
}

const double* CMeasurement::GetMPF(uint32_t sampleRate) const {
    // Only the two exact rates match; 48001 or 96000 gets null.
    if (sampleRate == 48000)
        return mMPF48.data();
    if (sampleRate == 44100)
        return mMPF44.data();
    return nullptr;
}
