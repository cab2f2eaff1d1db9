/*
 * Tests MacMeasurement, which converts a float recording to packed 24-bit samples, runs the filter
 * analysis off the main thread and announces its end through the notification center's
 * filterCalculationEnded signal. The fixture records each announcement, with the measurement's
 * flags and the thread it arrived on, and waits by running the Qt event loop. The cases cover the
 * conversion, fresh and reset state, graph curves from a finished record, success and failure
 * outcomes, and cancelling. They also cover destroying or resetting a measurement mid-calculation,
 * directly or through its channel. RoomRecording is computed once and shared by all of them.
 */
#include "control/MacMeasurement.h"

#include "audio/MacDevice.h"
#include "audio/platform/virtual/VirtualAudioSystem.h"
#include "control/MeasurementNotificationCenter.h"
#include "measurement/RecordingConversion.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/measurement/RoomTestSupport.h"
#include "tests/measurement/ShippedReferences.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

using roomfit::test::RunEventsFor;
using roomfit::test::RunEventsUntil;

// 30 s at 48 kHz is 1,440,000 samples, or 4,320,000 bytes at three bytes each.
constexpr size_t kRecordingSamples = 30 * 48000;
constexpr int kCalculationTimeoutMs = 600000; // a whole analysis, slow under the sanitizers

// Reads packed sample i, stored low byte first. Its three bytes go to the top of a 32-bit word,
// which a signed shift by 8 brings back down with the sign extended. Bytes 00 00 80 give -8388608,
// and FF FF 7F give 8388607.
int32_t Sample24(const std::vector<uint8_t>& packed, size_t i) {
    return int32_t(uint32_t(packed[3 * i]) << 8 | uint32_t(packed[3 * i + 1]) << 16 |
                   uint32_t(packed[3 * i + 2]) << 24) >>
           8;
}

// 30 s of the microphone in a room with a bass mode while the test sweep loops.
const std::vector<float>& RoomRecording() {
    // Built on first use and kept for the rest of the process, so the simulation runs once for all
    // tests. Callers copy it before handing it to a measurement, which may clip its input in
    // place.
    static const std::vector<float> recording = roomfit::test::RecordRoom(
        roomfit::test::BassResonance(), roomfit::test::Shipped().testSignal, -6.0, -70.0, 21, 0);
    return recording;
}

// A measurement whose record cannot give it a recording buffer.
class MeasurementWithoutBuffer : public MacMeasurement {
public:
    using MacMeasurement::MacMeasurement;
    // Always refuses the buffer, which sends calculateFilterForRecording down its failure path.
    uint8_t* getRecordingBufferForSampleRate(float, uint32_t) override { return nullptr; }
};

class MacMeasurementTest : public ::testing::Test {
protected:
    // What an observer saw when "filterCalculationEnded" arrived.
    struct Announcement {
        // This is a snapshot taken inside the observer, so the flags show the state at the moment
        // the announcement arrives, not later.
        MacMeasurement* measurement;
        bool onMainThread;
        int32_t error;
        bool complete;
        bool cancelled;
        bool calculating;
    };

    void SetUp() override {
        // The connection needs a Qt application. It is made per test and removed in TearDown, so
        // an announcement never reaches a fixture that no longer exists.
        roomfit::test::EnsureQtApplication();
        mConnection = QObject::connect(&MeasurementNotificationCenter::defaultCenter(),
                                       &MeasurementNotificationCenter::filterCalculationEnded,
                                       [this](MacMeasurement* measurement) { note(measurement); });
    }
    void TearDown() override { QObject::disconnect(mConnection); }

    bool waitForAnnouncements(size_t count) {
        // Runs the event loop, which delivers queued announcements, until count is reached.
        // Returns false after the ten-minute timeout.
        return RunEventsUntil([&] { return announcements.size() >= count; }, kCalculationTimeoutMs);
    }

    // Checks the one announcement of a calculation that has ended, and that no second one follows.
    void expectOneAnnouncement(MacMeasurement* measurement, int32_t error, bool complete, bool cancelled) {
        ASSERT_TRUE(waitForAnnouncements(1));
        // A short extra run of the event loop lets a stray second announcement arrive before the
        // count is checked.
        RunEventsFor(50);
        ASSERT_EQ(announcements.size(), 1u);
        const Announcement& a = announcements[0];
        EXPECT_EQ(a.measurement, measurement);
        EXPECT_TRUE(a.onMainThread);
        EXPECT_EQ(a.error, error);
        EXPECT_EQ(a.complete, complete);
        EXPECT_EQ(a.cancelled, cancelled);
        EXPECT_FALSE(a.calculating);
        // The live flags must agree with the snapshot, so nothing may change after the
        // announcement.
        EXPECT_EQ(measurement->measurementError(), error);
        EXPECT_EQ(measurement->isMeasurementComplete(), complete);
        EXPECT_EQ(measurement->isCancelled(), cancelled);
        EXPECT_FALSE(measurement->isCalculating());
    }

    std::vector<Announcement> announcements;
    std::function<void(MacMeasurement*)> onAnnouncement; // runs inside the observer

private:
    void note(MacMeasurement* m) {
        // Compares the current thread with the application's thread to check that announcements
        // are delivered on the main thread.
        const bool onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        announcements.push_back({m, onMainThread, m->measurementError(), m->isMeasurementComplete(),
                                 m->isCancelled(), m->isCalculating()});
        // The hook runs after the snapshot is stored, so it may even destroy the measurement.
        if (onAnnouncement)
            onAnnouncement(m);
    }

    QMetaObject::Connection mConnection;
};

// Tries three capacities for the 8 samples: 11, 8 and 6. The return value is the number of samples
// converted, the smaller of the two sizes.
TEST(ConvertRecordingToInt24, ClipsInPlaceAndFillsAsMuchAsBothHold) {
    const struct {
        float sample;
        float clipped;
        int32_t packed; // trunc(clipped * (2^31 - 1)), arithmetically shifted right by 8
    } samples[] = {
        {0.0f, 0.0f, 0},          {0.5f, 0.5f, 4194303}, // 1073741823 >> 8
        {-0.5f, -0.5f, -4194304}, {1.0f, 1.0f, 8388607},    {-1.0f, -1.0f, -8388608},
        {1.7f, 1.0f, 8388607},    {-3.0f, -1.0f, -8388608}, {1e30f, 1.0f, 8388607},
    };
    std::vector<float> recording;
    for (const auto& s : samples)
        recording.push_back(s.sample);
    const size_t n = recording.size();

    for (size_t capacity : {n + 3, n, n - 2}) {
        SCOPED_TRACE(capacity);
        std::vector<float> source = recording;
        // The 0x5A fill marks bytes the converter must not write; an untouched sample reads back
        // as 0x5A5A5A.
        std::vector<uint8_t> packed(3 * capacity, 0x5A);
        EXPECT_EQ(ConvertRecordingToInt24(source, packed.data(), capacity), std::min(n, capacity));
        for (size_t i = 0; i < std::min(n, capacity); ++i) {
            EXPECT_EQ(source[i], samples[i].clipped) << i;
            EXPECT_EQ(Sample24(packed, i), samples[i].packed) << i;
        }
        // Past the recording the buffer is not touched; past the buffer the recording is not clipped.
        for (size_t i = n; i < capacity; ++i)
            EXPECT_EQ(Sample24(packed, i), 0x5A5A5A) << i;
        // With capacity 6, samples 6 and 7 (-3.0 and 1e30) must stay as given.
        for (size_t i = capacity; i < n; ++i)
            EXPECT_EQ(source[i], samples[i].sample) << i;
    }
}

TEST_F(MacMeasurementTest, NewMeasurementIsIdleWithAFlatRecord) {
    // A new measurement with an empty channel name has no error, no flags and no curves. Its MPF48
    // has 4096 taps and starts at 4194304.
    MacMeasurement measurement("");
    EXPECT_EQ(measurement.channelName(), "");
    EXPECT_EQ(measurement.measurementError(), 0);
    EXPECT_FALSE(measurement.isMeasurementComplete() || measurement.isCancelled() ||
                 measurement.isCalculating());
    EXPECT_EQ(measurement.getLogMPFGraphLength(), 0u);
    EXPECT_EQ(measurement.getLogAPFRGraphLength(), 0u);
    ASSERT_EQ(measurement.getMPF48Length(), 4096u);
    EXPECT_EQ(measurement.getMPF48()[0], 4194304.0);
    EXPECT_EQ(measurement.getRecordingLengthInBytes(), 0u);
    EXPECT_STREQ(measurement.cMeasurement()->mName, "");
}

TEST_F(MacMeasurementTest, CurvesComeOnlyFromACompleteRecordAndLiveWithTheMeasurement) {
    GraphParams view; // the response graph's: 906 x 317, 18 Hz to 32 kHz, +12 to -12 dB
    view.width = 906.0f;
    view.height = 317.0f;
    // About 278.8 pixels per decade across the 3.25 decades from 18 Hz to 32 kHz.
    view.pixelsPerDecade = 906.0f / (std::log10(32000.0f) - std::log10(18.0f));
    // About 13.21 pixels per dB over the 24 dB span.
    view.pixelsPerDb = 317.0f / 24.0f;
    view.logFrequencyLeft = std::log10(18.0f);
    view.levelTop = 12.0f;

    MacMeasurement measurement("");
    EXPECT_EQ(measurement.getLogAPFRGraph(view), nullptr); // a fresh record's zeros are no response
    EXPECT_EQ(measurement.getLogMPFGraph(view), nullptr);
    EXPECT_EQ(measurement.getLogAPFRGraphLength(), 0u);

    // A hand-made record with a flat response of 1.0 and a filter graph of 6 everywhere.
    // setCalculatedRecord takes ownership of it and marks the measurement complete.
    auto record = std::make_unique<CMeasurement>();
    record->Init();
    std::fill(record->mAPFR.begin(), record->mAPFR.end(), 1.0);
    std::fill(record->mMPFGraph.begin(), record->mMPFGraph.end(), 6.0); // corrects +6 dB
    measurement.setCalculatedRecord(std::move(record));
    ASSERT_TRUE(measurement.isMeasurementComplete());

    const float* response = measurement.getLogAPFRGraph(view);
    ASSERT_NE(response, nullptr);
    ASSERT_EQ(measurement.getLogAPFRGraphLength(), 906u);
    const float* filter = measurement.getLogMPFGraph(view);
    ASSERT_NE(filter, nullptr);
    // 24 kHz lies 3.125 of the 3.25 decades from the left edge, so the filter curve has about 871
    // columns.
    const uint32_t filterColumns = measurement.getLogMPFGraphLength();
    EXPECT_GT(filterColumns, 850u); // up to 24 kHz
    EXPECT_LT(filterColumns, 906u);
    // Making the filter curve leaves the response curve in place.
    for (uint32_t j = 0; j < 906; ++j)
        ASSERT_NEAR(response[j], 158.5f, 1e-3) << j;
    // A response of 1.0 lands at 158.5, which is 12 dB below the top at 13.21 px/dB. The +6 filter
    // graph moves the curve down another 6 x 13.21, to about 237.75.
    for (uint32_t j = 0; j < filterColumns; ++j)
        ASSERT_NEAR(filter[j], 158.5f + 6.0f * 317.0f / 24.0f, 1e-3) << j;

    // reset drops the curves, so the graph getters return null and zero length again.
    measurement.reset();
    EXPECT_EQ(measurement.getLogAPFRGraphLength(), 0u);
    EXPECT_EQ(measurement.getLogAPFRGraph(view), nullptr);
}

// Each recording runs through the whole analysis: one announcement on the
// main thread, with the outcome already in the flags.
TEST_F(MacMeasurementTest, CalculationOutcomesAreAnnouncedOnTheMainThread) {
    const struct {
        const char* what;
        std::vector<float> recording;
        int32_t error;
        int32_t recordError; // the record's own code, kept for callers that tell the user why
    } cases[] = {
        {"room with a bass mode", RoomRecording(), MacMeasurement::kNoError, 0},
        {"silence: no impulse (4004)", std::vector<float>(kRecordingSamples, 0.0f),
         MacMeasurement::kCalculationFailed, 4004},
        {"loud hum: too noisy (4006)", roomfit::test::AddSine(RoomRecording(), 997.0, 0.03),
         MacMeasurement::kTooNoisy, 4006},
    };
    // Each case uses a fresh measurement and its own copy of the recording, because the conversion
    // clips the vector passed in.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        announcements.clear();
        MacMeasurement measurement("");
        std::vector<float> recording = c.recording;
        // Returns at once while the analysis runs elsewhere; the outcome arrives later with the
        // announcement.
        measurement.calculateFilterForRecording(recording);
        EXPECT_TRUE(measurement.isCalculating());
        // Only a run without an error counts as complete, and none of these runs is cancelled.
        expectOneAnnouncement(&measurement, c.error, c.error == MacMeasurement::kNoError, false);
        EXPECT_EQ(measurement.recordErrorCode(), c.recordError);

        CMeasurement* record = measurement.cMeasurement();
        // Whatever the outcome, the getters hand out pointers into the record's own arrays: 4096
        // filter taps and 16385 graph points each.
        EXPECT_EQ(measurement.getMPF48(), record->mMPF48.data());
        EXPECT_EQ(measurement.getMPF44(), record->mMPF44.data());
        EXPECT_EQ(measurement.getAPFRGraph(), record->mAPFR.data());
        EXPECT_EQ(measurement.getMPFGraph(), record->mMPFGraph.data());
        EXPECT_EQ(measurement.getMPF48Length(), 4096u);
        EXPECT_EQ(measurement.getMPF44Length(), 4096u);
        EXPECT_EQ(measurement.getAPFRGraphLength(), 16385u);
        EXPECT_EQ(measurement.getMPFGraphLength(), 16385u);
        // Only a successful analysis is expected to have found a non-empty interval.
        if (c.error == MacMeasurement::kNoError) {
            EXPECT_LT(record->mIntervalStart, record->mIntervalEnd);
        }
    }
}

// The conversion happens before the calculation starts; cancelling at once
// keeps these cases quick.
TEST_F(MacMeasurementTest, RecordingFillsThirtySecondsOfTheRecordClippedPaddedOrCut) {
    const std::vector<float>& room = RoomRecording();
    const struct {
        const char* what;
        size_t length;
    } cases[] = {{"short: padded with silence", 500000}, {"long: cut", kRecordingSamples + 48000}};
    // 500,000 samples are padded up to 1,440,000. 1,488,000 samples are cut by one second, 48,000
    // samples.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        announcements.clear();
        std::vector<float> recording(c.length);
        for (size_t i = 0; i < c.length; ++i)
            recording[i] = room[i % room.size()];
        // Out-of-range samples at 10 and 11 check the clipping of both the caller's vector and the
        // packed record.
        recording[10] = 1.7f;
        recording[11] = -3.0f;
        std::vector<float> expected = recording;
        // The same converter, run on a copy, gives the expected bytes. The buffer starts
        // zero-filled, so in the short case the expected bytes end in zeros, as the padded record
        // must.
        std::vector<uint8_t> expectedPacked(3 * kRecordingSamples, 0);
        ConvertRecordingToInt24(expected, expectedPacked.data(), kRecordingSamples);

        MacMeasurement measurement("");
        measurement.calculateFilterForRecording(recording);
        // Cancelling right after the start still leaves the conversion done. It gives an
        // announcement of a cancelled, incomplete run with no error.
        measurement.cancel();
        EXPECT_EQ(recording[10], 1.0f);
        EXPECT_EQ(recording[11], -1.0f);
        expectOneAnnouncement(&measurement, MacMeasurement::kNoError, false, true);

        const CMeasurement& record = *measurement.cMeasurement();
        // Whatever the input length, the record holds 1,440,000 samples at 48 kHz, 3 bytes each.
        EXPECT_EQ(measurement.getRecordingLengthInBytes(), 4320000u);
        EXPECT_EQ(record.mNumSamples, kRecordingSamples);
        EXPECT_EQ(record.mSampleRate, 48000u);
        EXPECT_EQ(record.mBytesPerSample, 3u);
        EXPECT_EQ(Sample24(record.mRecording, 10), 8388607);
        EXPECT_EQ(Sample24(record.mRecording, 11), -8388608);
        EXPECT_EQ(record.mRecording, expectedPacked);
        // Only the recording's own samples are clipped.
        EXPECT_EQ(std::vector<float>(recording.begin(), recording.begin() + 12),
                  std::vector<float>(expected.begin(), expected.begin() + 12));
    }
}

TEST_F(MacMeasurementTest, CancelBeforeTheCalculationIsForgottenCancelDuringItEndsIt) {
    {
        MacMeasurement measurement("");
        // Cancelling an idle measurement sets the flag, but starting a calculation clears it
        // again, and the run completes.
        measurement.cancel();
        EXPECT_TRUE(measurement.isCancelled());
        std::vector<float> recording = RoomRecording();
        measurement.calculateFilterForRecording(recording);
        EXPECT_FALSE(measurement.isCancelled());
        expectOneAnnouncement(&measurement, MacMeasurement::kNoError, true, false);
    }
    announcements.clear();
    {
        // Captures log output so the message of the refused second start can be checked.
        roomfit::test::LogCapture log;
        MacMeasurement measurement("");
        std::vector<float> recording = RoomRecording();
        measurement.calculateFilterForRecording(recording);
        RunEventsFor(100); // into the analysis, which takes several times as long
        // A second recording while the first is calculated is refused.
        measurement.calculateFilterForRecording(recording);
        EXPECT_TRUE(log.has("MacMeasurement - a calculation is already running"));
        ASSERT_TRUE(measurement.isCalculating());
        // Cancelling during the analysis ends it: cancelled, not complete, and no error.
        measurement.cancel();
        EXPECT_TRUE(measurement.isCancelled());
        EXPECT_FALSE(measurement.isMeasurementComplete());
        expectOneAnnouncement(&measurement, MacMeasurement::kNoError, false, true);
    }
}

TEST_F(MacMeasurementTest, MissingRecordingBufferIsAFailureAnnouncedFromTheEventLoop) {
    MeasurementWithoutBuffer measurement("");
    std::vector<float> recording(1000, 0.25f);
    measurement.calculateFilterForRecording(recording);
    // The failure is recorded before calculateFilterForRecording returns, and nothing is left
    // running. The announcement waits in the event loop.
    EXPECT_FALSE(measurement.isCalculating());
    EXPECT_EQ(measurement.measurementError(), MacMeasurement::kCalculationFailed);
    EXPECT_TRUE(announcements.empty()) << "the caller reports the start first";
    expectOneAnnouncement(&measurement, MacMeasurement::kCalculationFailed, false, false);
    EXPECT_EQ(measurement.getRecordingLengthInBytes(), 0u);

    // reset clears the failure and gives a fresh, flat record.
    measurement.reset();
    EXPECT_EQ(measurement.measurementError(), 0);
    EXPECT_FALSE(measurement.isMeasurementComplete() || measurement.isCancelled());
    const CMeasurement& record = *measurement.cMeasurement();
    ASSERT_EQ(record.mMPF48.size(), 4096u);
    EXPECT_EQ(record.mMPF48[0], 4194304.0);
    // One nonzero tap and 4095 zeros, as in a new record.
    EXPECT_EQ(std::count(record.mMPF48.begin(), record.mMPF48.end(), 0.0), 4095);
    EXPECT_EQ(record.mMPF44[0], 4194304.0);
}

TEST_F(MacMeasurementTest, RecordBufferFollowsTheRequestedFormat) {
    MacMeasurement measurement("");
    const struct {
        float rate;
        uint32_t bits;
        bool given;
        uint32_t bytes;
    } cases[] = {
        {48000.0f, 24, true, 4320000}, {44100.9f, 16, true, 2646000}, // the rate truncated
        {-1.0f, 24, false, 0},         {NAN, 24, false, 0},           {1e12f, 24, false, 0},
    };
    // All cases reuse one measurement, so each buffer replaces the last. 48 kHz at 24 bits gives
    // 30 x 48000 x 3 = 4,320,000 bytes. 44100.9 Hz truncates to 44100, and at 16 bits gives 30 x
    // 44100 x 2 = 2,646,000 bytes. Negative, NaN and huge rates get no buffer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        uint8_t* buffer = measurement.getRecordingBufferForSampleRate(c.rate, c.bits);
        EXPECT_EQ(buffer != nullptr, c.given);
        if (c.given) {
            EXPECT_EQ(measurement.getRecordingLengthInBytes(), c.bytes);
            EXPECT_EQ(buffer, measurement.cMeasurement()->mRecording.data());
        }
    }
}

// Destroying a measurement never waits for an announcement that only the
// waiting thread could deliver, and a destroyed measurement announces nothing.
TEST_F(MacMeasurementTest, DestroyingACalculatingMeasurementIsSafeAndSilent) {
    std::vector<float> recording = RoomRecording();
    {
        SCOPED_TRACE("in the middle of the analysis");
        auto measurement = std::make_unique<MacMeasurement>("");
        measurement->calculateFilterForRecording(recording);
        RunEventsFor(100);
        // Destroying the measurement mid-analysis must return and must announce nothing.
        measurement.reset();
    }
    {
        SCOPED_TRACE("while its thread waits for the announcement to be handled");
        auto measurement = std::make_unique<MacMeasurement>("");
        measurement->calculateFilterForRecording(recording);
        measurement->cancel();
        while (measurement->isCalculating())
            QThread::msleep(1); // no events: the announcement stays queued
        // The worker has finished, and its announcement is still queued when the owner destroys
        // the measurement.
        measurement.reset();
    }
    // Flushes whatever was queued; neither destroyed measurement may reach the observer.
    RunEventsFor(300);
    EXPECT_TRUE(announcements.empty());

    {
        SCOPED_TRACE("by the observer of its own announcement");
        auto measurement = std::make_unique<MacMeasurement>("");
        MacMeasurement* raw = measurement.get();
        // The hook captures the owning pointer by reference and destroys the measurement from
        // inside its own announcement.
        onAnnouncement = [&](MacMeasurement*) { measurement.reset(); };
        measurement->calculateFilterForRecording(recording);
        measurement->cancel();
        ASSERT_TRUE(waitForAnnouncements(1));
        RunEventsFor(50);
        // The measurement has been destroyed, and the one announcement named it before that
        // happened.
        EXPECT_EQ(measurement, nullptr);
        ASSERT_EQ(announcements.size(), 1u);
        EXPECT_EQ(announcements[0].measurement, raw);
    }
}

TEST_F(MacMeasurementTest, ChannelRemovalAndResetStopTheCalculation) {
    VirtualAudioSystem system;
    VirtualDeviceSpec spec;
    spec.name = "Speakers";
    spec.outputChannelNames = {"Left/Front"};
    // A virtual device with one output channel named Left/Front lets a MacChannel run without
    // hardware.
    MacDevice device(system, system.addDevice(spec), 2);
    MacChannel& channel = *device.channels()[0];
    std::vector<float> recording = RoomRecording();

    channel.addMeasurement();
    EXPECT_TRUE(channel.holdsMeasurement(channel.lastMeasurement()));
    // The record's name is the channel name with the slash replaced by an underscore.
    EXPECT_STREQ(channel.lastMeasurement()->cMeasurement()->mName, "Left_Front");
    channel.calculateFilterForRecording(recording);
    EXPECT_TRUE(channel.lastMeasurement()->isCalculating());
    // Removing the measurement while it calculates must stop the calculation without an
    // announcement.
    channel.removeLastMeasurement();

    channel.addMeasurement();
    channel.calculateFilterForRecording(recording);
    // The channel's reset leaves a single, idle measurement.
    channel.reset();
    ASSERT_EQ(channel.measurements().size(), 1u);
    EXPECT_FALSE(channel.lastMeasurement()->isCalculating());

    // Neither stopped calculation may be announced later.
    RunEventsFor(300);
    EXPECT_TRUE(announcements.empty());
}

// reset is meant for an idle measurement; on a calculating one it stops the
// calculation first, and the measurement, still alive, announces its end.
TEST_F(MacMeasurementTest, ResetDuringACalculationStopsItFirst) {
    MacMeasurement measurement("");
    std::vector<float> recording = RoomRecording();
    measurement.calculateFilterForRecording(recording);
    RunEventsFor(50);
    // Unlike removal, this keeps the measurement alive, so its end is announced: not complete, not
    // cancelled, no error, and no recording kept.
    measurement.reset();
    EXPECT_FALSE(measurement.isCalculating());
    EXPECT_EQ(measurement.getRecordingLengthInBytes(), 0u);
    expectOneAnnouncement(&measurement, MacMeasurement::kNoError, false, false);
}

} // namespace
