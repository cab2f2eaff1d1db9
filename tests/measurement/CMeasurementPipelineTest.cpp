// Calculate end to end on simulated rooms: the measured response against the
// true response of the windowed impulse response, and the correction filter
// against the room it was made for.
#include "measurement/CMeasurement.h"
#include "measurement/CMeasurementException.h"
#include "measurement/DemoRoom.h"
#include "tests/measurement/RoomTestSupport.h"
#include "tests/measurement/ShippedReferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

using namespace roomfit::test;

constexpr double kBinHz = 48000.0 / 16384; // mAPFR bins and 16384-point bins at 48 kHz alike
constexpr double kUnity = 4194304.0;

// The room as the analysis sees it: weighted by the time window placed 5 ms
// before the peak. The window is defined at 96 kHz, where 48 kHz sample n of
// the room lies at 2n.
std::vector<double> WindowedRoom(const std::vector<double>& room, const std::vector<double>& window) {
    size_t peak = 0;
    for (size_t n = 0; n < room.size(); ++n)
        if (std::abs(room[n]) > std::abs(room[peak]))
            peak = n;
    std::vector<double> windowed(room.size(), 0.0);
    for (size_t n = 0; n < room.size(); ++n) {
        const long i = 2 * (long(n) - long(peak)) + 480;
        if (i >= 0 && size_t(i) < window.size())
            windowed[n] = room[n] * window[size_t(i)] / 8388607.0;
    }
    return windowed;
}

struct RoomCase {
    const char* name;
    std::function<std::vector<double>()> make;
    bool flatAlready; // nothing for the filter to improve
};

class CalculateOnRooms : public testing::TestWithParam<RoomCase> {};

TEST_P(CalculateOnRooms, MeasuresTheRoomAndFlattensIt) {
    const References& references = Shipped();
    const std::vector<double> room = GetParam().make();
    CMeasurement measurement;
    measurement.Init();
    FillRecording(measurement, RecordRoom(room, references.testSignal, -6.0, -70.0, 7, 5000));
    ASSERT_NO_THROW(measurement.Calculate(references.inverse.data(), references.inverse.size(),
                                          references.window.data(), references.window.size()));
    ASSERT_LT(measurement.mIntervalStart, measurement.mIntervalEnd);
    EXPECT_FALSE(measurement.mNoisy);

    const std::vector<double> truth = TestPowerSpectrum(WindowedRoom(room, references.window), 16384);
    const std::vector<double> measured(measurement.mAPFR.begin(), measurement.mAPFR.begin() + 8193);

    // Third octaves, 100 Hz to 16 kHz: the same shape within 1 dB once the
    // measurement's normalisation is taken out (the level is arbitrary).
    const std::vector<double> thirds = BandCentres(100.0, 16000.0, 1.0 / 3);
    const std::vector<double> truthDb = BandLevelsDb(truth, kBinHz, thirds, 1.0 / 3);
    const std::vector<double> measuredDb = BandLevelsDb(measured, kBinHz, thirds, 1.0 / 3);
    double offset = 0.0;
    for (size_t i = 0; i < thirds.size(); ++i)
        offset += (measuredDb[i] - truthDb[i]) / double(thirds.size());
    for (size_t i = 0; i < thirds.size(); ++i)
        EXPECT_NEAR(measuredDb[i] - truthDb[i], offset, 1.0) << thirds[i] << " Hz";

    // Sixth octaves inside the interval, where the room lies within the
    // +-10 dB the correction may act on: room times filter is flat.
    std::vector<double> filter(measurement.mMPF48.begin(), measurement.mMPF48.end());
    for (double& tap : filter)
        tap /= kUnity;
    const std::vector<double> filterPower = TestPowerSpectrum(filter, 16384);
    std::vector<double> corrected(truth.size());
    for (size_t k = 0; k < truth.size(); ++k)
        corrected[k] = truth[k] * filterPower[k];
    const double lowHz = measurement.mIntervalStart * kBinHz * std::pow(2.0, 1.0 / 12);
    const double highHz = (measurement.mIntervalEnd - 1) * kBinHz * std::pow(2.0, -1.0 / 12);
    const std::vector<double> sixths = BandCentres(lowHz, highHz, 1.0 / 6);
    const std::vector<double> normalisedDb = BandLevelsDb(measured, kBinHz, sixths, 1.0 / 6);
    const std::vector<double> roomDb = BandLevelsDb(truth, kBinHz, sixths, 1.0 / 6);
    const std::vector<double> correctedDb = BandLevelsDb(corrected, kBinHz, sixths, 1.0 / 6);
    std::vector<double> roomInside, correctedInside;
    for (size_t i = 0; i < sixths.size(); ++i) {
        if (std::isnan(roomDb[i]) || std::abs(normalisedDb[i]) > 10.0)
            continue; // narrower than a bin, or outside what the correction may do
        roomInside.push_back(roomDb[i]);
        correctedInside.push_back(correctedDb[i]);
    }
    ASSERT_GT(roomInside.size(), 40u);
    const double correctedRms = RmsAboutMean(correctedInside);
    const double roomRms = RmsAboutMean(roomInside);
    EXPECT_LE(correctedRms, 1.5);
    if (!GetParam().flatAlready) {
        EXPECT_LT(correctedRms, roomRms);
    }
}

INSTANTIATE_TEST_SUITE_P(Rooms, CalculateOnRooms,
                         testing::Values(RoomCase{"FlatLoudspeaker", FlatLoudspeaker, true},
                                         RoomCase{"BassResonance", BassResonance, false},
                                         RoomCase{"TrebleTilt", TrebleTilt, false},
                                         RoomCase{"StrongReflection", StrongReflection, false},
                                         RoomCase{"DemoRoom", [] { return DemoRoomImpulseResponse(); },
                                                  false}),
                         [](const testing::TestParamInfo<RoomCase>& info) { return info.param.name; });

} // namespace
