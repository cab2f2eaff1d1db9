// The measurement record: its buffers, its name, the failures of Calculate
// and cancellation.
#include "measurement/CMeasurement.h"
#include "core/SampleConversions.h"
#include "measurement/CMeasurementException.h"
#include "tests/measurement/RoomTestSupport.h"
#include "tests/measurement/ShippedReferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace roomfit::test;

// The tap value Init writes at position 0 of each flat correction filter.
constexpr double kUnity = 4194304.0;

// The state Init() leaves: flat filters at unity, nothing measured.
void ExpectReset(const CMeasurement& m) {
    // Used both after Init and after a Calculate that threw or was cancelled, so any field Init
    // resets belongs in this list too.
    EXPECT_EQ(m.mIntervalStart, 0u);
    EXPECT_EQ(m.mIntervalEnd, 0u);
    EXPECT_FALSE(m.mNoisy);
    // ASSERT rather than EXPECT on the sizes: the loops below index these buffers and would read
    // past a short one.
    ASSERT_EQ(m.mAPFR.size(), 16385u);
    ASSERT_EQ(m.mMPFGraph.size(), 16385u);
    EXPECT_EQ(m.mAPFRLength, 16385u);
    EXPECT_EQ(m.mMPFGraphLength, 16385u);
    // Both rate variants must be a unit impulse: kUnity at tap 0 and exact zeros in the other 4095
    // taps.
    for (const std::vector<double>* filter : {&m.mMPF48, &m.mMPF44}) {
        ASSERT_EQ(filter->size(), 4096u);
        EXPECT_EQ((*filter)[0], kUnity);
        for (size_t i = 1; i < filter->size(); ++i)
            ASSERT_EQ((*filter)[i], 0.0) << i;
    }
    EXPECT_EQ(m.mMPF48Length, 4096u);
    EXPECT_EQ(m.mMPF44Length, 4096u);
    for (size_t k = 0; k < m.mAPFR.size(); ++k)
        ASSERT_EQ(m.mAPFR[k], 0.0) << k;
    EXPECT_TRUE(m.mSmoothedLogResponse.empty());
    EXPECT_EQ(m.mLinearAxisLength, 0);
}

// Turns a thrown CMeasurementException into its code and a normal return into 0; any other
// exception type passes through to the test.
int32_t ErrorOf(CMeasurement& m, const std::vector<double>& inverse, const std::vector<double>& window) {
    try {
        m.Calculate(inverse.data(), inverse.size(), window.data(), window.size());
    } catch (const CMeasurementException& e) {
        return e.GetErrorCode();
    }
    return 0;
}

TEST(CMeasurement, NewRecordIsEmptyAndInitGivesFlatFilters) {
    CMeasurement m;
    EXPECT_TRUE(m.mRecording.empty() && m.mAPFR.empty() && m.mMPF48.empty() && m.mMPF44.empty());
    EXPECT_EQ(m.mNumSamples, 0u);
    EXPECT_EQ(m.mAPFRLength, 0u);
    EXPECT_FALSE(m.mCancelRequested);
    EXPECT_STREQ(m.mName, "");

    // The fields are set first, so the checks below show that Init clears them rather than finding
    // construction defaults.
    m.mCancelRequested = true;
    m.mNoisy = true;
    m.mIntervalEnd = 7;
    m.mSmoothedLogResponse.assign(10, 1.0);
    m.mLinearAxisLength = 5;
    m.Init();
    ExpectReset(m);
    EXPECT_FALSE(m.mCancelRequested);

    // 48000 and 44100 each return their own filter buffer; 96000 gives nullptr.
    EXPECT_EQ(m.GetMPF(48000), m.mMPF48.data());
    EXPECT_EQ(m.GetMPF(44100), m.mMPF44.data());
    EXPECT_EQ(m.GetMPF(96000), nullptr);
    EXPECT_EQ(CMeasurement::GetMPFLength(), 4096u);
}

TEST(CMeasurement, GetBufferSizesZeroesAndReusesTheRecording) {
    CMeasurement m;
    // 30 s at 48000 Hz is 1440000 samples; at 3 bytes each the recording takes 4320000 bytes.
    uint8_t* buffer = m.GetBuffer(30, 48000, 3);
    EXPECT_EQ(m.mNumSamples, 1440000u);
    EXPECT_EQ(m.mRecordingLengthInBytes, 4320000u);
    EXPECT_EQ(m.mSampleRate, 48000u);
    EXPECT_EQ(m.mBytesPerSample, 3u);
    ASSERT_EQ(m.mRecording.size(), 4320000u);
    EXPECT_EQ(buffer, m.mRecording.data());

    // Filling with 0x5A makes the zeroing visible: the repeat call with the same size returns the
    // same pointer and leaves every byte 0.
    std::memset(buffer, 0x5A, m.mRecording.size());
    EXPECT_EQ(m.GetBuffer(30, 48000, 3), buffer) << "same size: the buffer is reused";
    for (uint8_t byte : m.mRecording)
        ASSERT_EQ(byte, 0);

    // 2 s at 44100 Hz is 88200 samples, which is 176400 bytes at 2 bytes each.
    m.GetBuffer(2, 44100, 2);
    EXPECT_EQ(m.mRecording.size(), 176400u);
    EXPECT_EQ(m.mNumSamples, 88200u);

    // 65535 s at 4 GHz cannot be counted in 32 bits: refused, the old buffer kept.
    for (uint16_t bytesPerSample : {3, 0}) {
        try {
            // 65535 times 4000000000 is above 2^32, so the request fails with 4001 whatever the
            // sample width, even 0.
            m.GetBuffer(65535, 4000000000u, bytesPerSample);
            ADD_FAILURE() << "no exception";
        } catch (const CMeasurementException& e) {
            EXPECT_EQ(e.GetErrorCode(), 4001);
        }
    }
    // The refused calls leave the 176400-byte buffer and its counts from the last successful
    // request.
    EXPECT_EQ(m.mRecording.size(), 176400u);
    EXPECT_EQ(m.mRecordingLengthInBytes, 176400u);
    EXPECT_EQ(m.mNumSamples, 88200u);
}

TEST(CMeasurement, SetMsrNameCutsAndReplacesInvalidCharacters) {
    CMeasurement m;
    // 200 bytes are cut to the first 127.
    m.SetMsrName(std::string(200, 'a').c_str());
    EXPECT_EQ(std::string(m.mName), std::string(127, 'a'));
    // Colon, slash and question mark each become an underscore; the space stays.
    m.SetMsrName("Left: front/high?");
    EXPECT_STREQ(m.mName, "Left_ front_high_");
    // A cut never splits a character: 126 bytes, then a two-byte one that does not fit.
    m.SetMsrName((std::string(126, 'b') + "\xC3\xA9" + "c").c_str());
    EXPECT_EQ(std::string(m.mName), std::string(126, 'b'));
    m.SetMsrName(nullptr);
    EXPECT_STREQ(m.mName, "");
}

TEST(CMeasurement, FailuresCarryTheirCodeAndKeepTheRecording) {
    const References& refs = Shipped();
    const std::vector<float> clean = RecordRoom(FlatLoudspeaker(), refs.testSignal, -6.0, -70.0, 3, 100);
    const struct {
        const char* what;
        std::vector<float> recording;
        uint16_t seconds;
        uint32_t rate;
        uint16_t bytesPerSample;
        std::vector<double> inverse;
        std::vector<double> window;
        int32_t code;
    } cases[] = {
        {"16-bit recording", clean, 30, 48000, 2, refs.inverse, refs.window, 4002},
        {"empty inverse sweep", clean, 30, 48000, 3, {}, refs.window, 4001},
        {"empty time window", clean, 30, 48000, 3, refs.inverse, {}, 4001},
        {"recording of no samples", {}, 0, 48000, 3, refs.inverse, refs.window, 4003},
        {"inverse as long as the upsampled recording", clean, 1, 48000, 3, std::vector<double>(96000, 1.0),
         refs.window, 4003},
        // Zero-stuffing by 3 needs three times the samples, not the usual two.
        {"silence at 32 kHz", std::vector<float>(960000, 0.0f), 30, 32000, 3, refs.inverse, refs.window,
         4004},
        {"rate of 0 Hz", clean, 30, 0, 3, refs.inverse, refs.window, 4001},
        {"silence", std::vector<float>(1440000, 0.0f), 30, 48000, 3, refs.inverse, refs.window, 4004},
        {"sweep buried in noise", RecordRoom(FlatLoudspeaker(), refs.testSignal, -66.0, -20.0, 4, 0), 30,
         48000, 3, refs.inverse, refs.window, 4005},
        {"loud hum inside the interval", AddSine(clean, 997.0, 0.03), 30, 48000, 3, refs.inverse, refs.window,
         4006},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh record for each case, so no case sees what an earlier one left.
        CMeasurement m;
        m.Init();
        std::vector<float> recording = c.recording;
        uint8_t* buffer = m.GetBuffer(c.seconds, c.rate, c.bytesPerSample);
        // Float cases are converted into the 24-bit buffer, at most mNumSamples of them, so a
        // longer recording is cut; the 2-byte case gets a non-zero byte pattern, which is enough
        // for the unchanged-recording check.
        if (c.bytesPerSample == 3)
            ArrFloat32_To_Int24(recording.data(), buffer, std::min<size_t>(recording.size(), m.mNumSamples));
        else
            for (size_t i = 0; i < m.mRecording.size(); ++i)
                buffer[i] = uint8_t(i * 7 + 1);
        // A snapshot of the raw bytes: every failure must leave the recording as it was.
        const std::vector<uint8_t> before = m.mRecording;

        m.mNoisy = true; // whatever stood there before, the calculation starts from Init()
        EXPECT_EQ(ErrorOf(m, c.inverse, c.window), c.code);
        EXPECT_EQ(m.mRecording, before);
        ExpectReset(m);
    }
}

TEST(CMeasurement, ModerateHumOnlyMarksTheMeasurementNoisy) {
    const References& refs = Shipped();
    // A hum at -41 dBFS weighs on the response and the noise windows alike:
    // in its bin the response stands only 5 to 10 dB above the noise.
    CMeasurement m;
    // A 997 Hz sine of amplitude 0.009, against 0.03 in the case that fails with 4006: here
    // Calculate succeeds and only sets mNoisy.
    FillRecording(m,
                  AddSine(RecordRoom(FlatLoudspeaker(), refs.testSignal, -6.0, -70.0, 5, 0), 997.0, 0.009));
    EXPECT_EQ(ErrorOf(m, refs.inverse, refs.window), 0);
    EXPECT_TRUE(m.mNoisy);
    EXPECT_LT(m.mIntervalStart, m.mIntervalEnd);
}

TEST(CMeasurement, CancelBeforeCalculateIsClearedAndCancelDuringItStops) {
    const References& refs = Shipped();
    CMeasurement m;
    FillRecording(m, RecordRoom(BassResonance(), refs.testSignal, -6.0, -70.0, 9, 777));

    // A flag raised before Calculate is cleared when it starts, so this run completes and leaves
    // the flag false.
    m.mCancelRequested = true;
    ASSERT_EQ(ErrorOf(m, refs.inverse, refs.window), 0);
    EXPECT_FALSE(m.mCancelRequested);
    ASSERT_LT(m.mIntervalStart, m.mIntervalEnd);
    // Kept to compare against the rerun after the cancelled calculation.
    const std::vector<double> filter = m.mMPF48;
    const std::vector<double> response = m.mAPFR;

    // Raised again and again once Init() has cleared it: the deconvolution
    // sees it between its blocks.
    std::atomic<bool> done{false};
    // Sets the flag every 200 microseconds until done, so it is raised again after Calculate's
    // Init has cleared it.
    std::thread canceller([&] {
        while (!done) {
            m.mCancelRequested = true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    int32_t code = -1;
    EXPECT_NO_THROW(code = ErrorOf(m, refs.inverse, refs.window));
    done = true;
    canceller.join();
    // Cancellation is not an error: the code is 0, there is no exception, and the record is back
    // in its Init state.
    EXPECT_EQ(code, 0);
    ExpectReset(m);

    // The recording survives: a new calculation gives the same result again.
    ASSERT_EQ(ErrorOf(m, refs.inverse, refs.window), 0);
    EXPECT_EQ(m.mMPF48, filter);
    EXPECT_EQ(m.mAPFR, response);
}

} // namespace
