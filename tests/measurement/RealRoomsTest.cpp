// Calculate in ordinary living rooms: reverberant, with deep interference
// notches, and with a microphone on a clock of its own. Clean measurements
// there are analysed and corrected; noisy and clipped ones are not passed off
// as good.
#include "core/SampleConversions.h"
#include "measurement/CMeasurement.h"
#include "measurement/CMeasurementException.h"
#include "measurement/Deconvolution.h"
#include "measurement/DemoRoom.h"
#include "measurement/Spectra.h"
#include "tests/measurement/GeneratedRooms.h"
#include "tests/measurement/RadixTwoFft.h"
#include "tests/measurement/RoomTestSupport.h"
#include "tests/measurement/ShippedReferences.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

namespace {

using namespace roomfit::test;

// Twenty seeded rooms per run; the pass thresholds at the end of the clean test (19 and 17) count
// out of these.
constexpr int kRooms = 20;
constexpr double kPeakDbfs = -6.0;
// Width of a bin of a 16384-point spectrum at 48 kHz, about 2.93 Hz; the analysis' interval bounds
// are turned into hertz by multiplying by it.
constexpr double kBinHz = 48000.0 / 16384;
// At 48 kHz this gives bins of about 0.73 Hz for the flatness bands.
constexpr size_t kSpectrumPoints = 65536; // holds a room of 0.86 s convolved with the filter

// Runs the analysis with the shipped inverse sweep and time window and turns an analysis exception
// into its error code, so the tests can compare codes such as 4005 and 4006 instead of catching; 0
// means success.
int Calculate(CMeasurement& m, std::vector<float> recording) {
    FillRecording(m, std::move(recording));
    try {
        m.Calculate(Shipped().inverse.data(), Shipped().inverse.size(), Shipped().window.data(),
                    Shipped().window.size());
        return 0;
    } catch (const CMeasurementException& e) {
        return e.GetErrorCode();
    }
}

// Deviation from flat (RMS about the mean, dB) of a power spectrum at 48 kHz
// over kSpectrumPoints, 1/6-octave smoothed, in the bands inside lowHz ... highHz.
double DeviationFromFlatDb(const std::vector<double>& power, double lowHz, double highHz) {
    // Half of a sixth-octave. A band is kept only if its whole span, centre / edge to centre *
    // edge, lies inside the limits; with lowHz 40, a centre at 42 Hz has its lower edge at 39.6 Hz
    // and is dropped.
    const double edge = std::pow(2.0, 1.0 / 12);
    std::vector<double> centres;
    for (double centre : BandCentres(lowHz, highHz, 1.0 / 6))
        if (centre / edge >= lowHz && centre * edge <= highHz)
            centres.push_back(centre);
    return RmsAboutMean(BandLevelsDb(power, 48000.0 / kSpectrumPoints, centres, 1.0 / 6));
}

// Holds squared deviations so that the pooled figure is the square root of the sum divided by the
// number of rooms added.
struct Flatness {
    double room = 0.0;      // sum of squared deviations of the rooms
    double corrected = 0.0; // the same with their correction filters
};

// Compares each room with its own corrected result over the interval that the analysis chose. Both
// spectra have the same length, so bins line up, and their product is the power of the room
// convolved with the filter.
void AddFlatness(Flatness& flatness, const std::vector<double>& room, const CMeasurement& m) {
    const double low = m.mIntervalStart * kBinHz, high = m.mIntervalEnd * kBinHz;
    const std::vector<double> roomPower = TestPowerSpectrum(room, kSpectrumPoints);
    const std::vector<double> filterPower = TestPowerSpectrum(m.mMPF48, kSpectrumPoints);
    std::vector<double> corrected(roomPower.size());
    for (size_t k = 0; k < corrected.size(); ++k)
        corrected[k] = roomPower[k] * filterPower[k];
    flatness.room += std::pow(DeviationFromFlatDb(roomPower, low, high), 2);
    flatness.corrected += std::pow(DeviationFromFlatDb(corrected, low, high), 2);
}

class RealRooms : public testing::TestWithParam<double> {};

// For each clock drift, every room is recorded once without noise, drifted if asked, and then
// given noise at -70 and at -60 dBFS from the same seed. Only rooms that succeed at -70 dBFS count
// towards flatness.
TEST_P(RealRooms, CleanMeasurementsAreAnalysedAndFlattened) {
    const double ppm = GetParam();
    int passedAt70 = 0, passedAt60 = 0;
    Flatness flatness;
    for (int seed = 1; seed <= kRooms; ++seed) {
        const GeneratedRoom room = GenerateRoom(uint32_t(seed));
        std::vector<float> clean = RecordRoom(room.impulseResponse, Shipped().testSignal, kPeakDbfs,
                                              -INFINITY, uint32_t(seed), size_t(seed) * 811);
        // At 0 ppm the recording is passed on unchanged, with no resampling.
        if (ppm != 0.0)
            clean = ResampleByClockDrift(clean, ppm);

        CMeasurement quiet;
        const int code70 = Calculate(quiet, AddNoise(clean, -70.0, uint32_t(seed)));
        CMeasurement louder;
        const int code60 = Calculate(louder, AddNoise(clean, -60.0, uint32_t(seed)));
        std::printf("room %2d RT %.2f s, %.1f m: %d at -70 dBFS (%.0f-%.0f Hz), %d at -60 dBFS\n", seed,
                    room.reverberationSeconds, room.distanceMetres, code70, quiet.mIntervalStart * kBinHz,
                    quiet.mIntervalEnd * kBinHz, code60);
        if (code70 == 0) {
            ++passedAt70;
            AddFlatness(flatness, room.impulseResponse, quiet);
        }
        // The comparison counts as 1 when the analysis succeeded.
        passedAt60 += code60 == 0;
    }
    EXPECT_GE(passedAt70, 19);
    EXPECT_GE(passedAt60, 17);
    const double roomRms = std::sqrt(flatness.room / passedAt70);
    const double correctedRms = std::sqrt(flatness.corrected / passedAt70);
    std::printf("deviation from flat, pooled: room %.2f dB, corrected %.2f dB\n", roomRms, correctedRms);
    // The correction filters must at least halve the pooled deviation from flat.
    EXPECT_LE(correctedRms, 0.5 * roomRms);
}

INSTANTIATE_TEST_SUITE_P(ClockDrift, RealRooms, testing::Values(0.0, 100.0, -100.0),
                         [](const testing::TestParamInfo<double>& info) {
                             // Names the three instances by the sign of the drift.
                             return info.param == 0.0 ? std::string("SameClock")
                                    : info.param > 0  ? std::string("Fast100ppm")
                                                      : std::string("Slow100ppm");
                         });

// Noise at -40 or -20 dBFS under a -6 dBFS peak must give error code 4006, and a recording of
// noise alone must give some non-zero code.
TEST(RealRooms, NoisyRecordingsAndNoiseAloneFail) {
    for (int seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        const GeneratedRoom room = GenerateRoom(uint32_t(seed));
        const std::vector<float> clean =
            RecordRoom(room.impulseResponse, Shipped().testSignal, kPeakDbfs, -INFINITY, uint32_t(seed), 0);
        for (double noiseDbfs : {-40.0, -20.0}) {
            SCOPED_TRACE(noiseDbfs);
            CMeasurement m;
            EXPECT_EQ(Calculate(m, AddNoise(clean, noiseDbfs, uint32_t(seed))), 4006);
        }
    }
    CMeasurement noiseOnly;
    // 30 * 48000 zero samples, thirty seconds at 48 kHz, with noise only.
    EXPECT_NE(Calculate(noiseOnly, AddNoise(std::vector<float>(30 * 48000, 0.0f), -20.0, 7)), 0);
}

// The deconvolved recording, as the analysis makes it.
std::vector<double> Deconvolved(std::vector<float> recording) {
    CMeasurement m;
    FillRecording(m, std::move(recording));
    // Sized for two output values per recorded sample, matching the factor 2 given to the
    // conversion.
    std::vector<double> upsampled(2 * m.mNumSamples, 0.0);
    Int24Arr_To_Double64(m.mRecording.data(), upsampled.data(), m.mNumSamples, 2);
    int32_t status = 0;
    return DeconvolveRecording(Shipped().inverse.data(), Shipped().inverse.size(), upsampled.data(),
                               upsampled.size(), status, nullptr);
}

// The noise as the backward window sees it literally, one segment per period
// (no difference), by the tests' own FFT.
std::vector<double> LiteralWindowNoise(const std::vector<double>& deconvolved) {
    // One period is 32768 samples, a sweep period at 96 kHz. The first three seconds at 96 kHz are
    // skipped before the rows are placed.
    constexpr int64_t period = 32768, skip = 3 * 96000;
    const int64_t remaining = int64_t(deconvolved.size()) - skip;
    // The returned offset, counted from the skipped point, is where the first period starts.
    const int64_t start = _PutRows(deconvolved.data() + skip, size_t(remaining), period, 96000);
    // The minus one keeps the last segment, which ends at start + (k + 1) * period, inside the
    // data.
    const int64_t periods = (remaining - start) / period - 1;
    const std::vector<double>& window = Shipped().window;
    std::vector<double> sum(16385, 0.0);
    for (int64_t k = 0; k < periods; ++k) {
        const int64_t next = skip + start + (k + 1) * period;
        std::vector<std::complex<double>> segment(period);
        // The window is laid on backward: window[i] weighs the sample i before the next period's
        // start and fills the segment from its last slot down. Dividing by 8388607 scales 24-bit
        // full scale to 1.
        for (size_t i = 0; i < window.size(); ++i)
            segment[size_t(period) - 1 - i] = deconvolved[size_t(next - int64_t(i))] * window[i] / 8388607.0;
        RadixTwoFft(segment, false);
        for (size_t bin = 0; bin < sum.size(); ++bin)
            sum[bin] += std::norm(segment[bin]);
    }
    return sum;
}

TEST(RealRooms, NoiseEstimateOfNoiseAloneMatchesTheLiteralWindow) {
    // Noise alone has nothing periodic to cancel: the difference of two
    // segments, corrected for what the inverse sweep makes them share, has
    // the literal window's level in every third-octave band.
    std::vector<double> literal(16385, 0.0), estimate(16385, 0.0);
    // Three noise seeds are summed on both sides to reduce the scatter before the bands are
    // compared.
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        const std::vector<double> deconvolved =
            Deconvolved(AddNoise(std::vector<float>(30 * 48000, 0.0f), -30.0, seed));
        const std::vector<double> once = LiteralWindowNoise(deconvolved);
        const std::vector<double> noiseDb = ComputeNoiseSpectrum(
            deconvolved.data(), deconvolved.size(), Shipped().window.data(), Shipped().window.size(), 32768,
            96000, 3, false, 1.0, Shipped().inverse.data(), Shipped().inverse.size());
        ASSERT_EQ(noiseDb.size(), literal.size());
        for (size_t bin = 0; bin < literal.size(); ++bin) {
            literal[bin] += once[bin];
            // The estimate comes in dB of power, so it is turned back into power before it is
            // summed.
            estimate[bin] += std::pow(10.0, noiseDb[bin] / 10.0);
        }
    }
    const std::vector<double> centres = BandCentres(19.0, 21000.0, 1.0 / 3); // 19.7 Hz to 20.2 kHz
    const std::vector<double> literalDb = BandLevelsDb(literal, kBinHz, centres, 1.0 / 3);
    const std::vector<double> estimateDb = BandLevelsDb(estimate, kBinHz, centres, 1.0 / 3);
    // Each third-octave band must agree within 0.5 dB.
    for (size_t band = 0; band < centres.size(); ++band)
        EXPECT_NEAR(estimateDb[band], literalDb[band], 0.5) << centres[band] << " Hz";
}

// Fifty seeds of the demo room with -70 dBFS noise must all analyse and stay unclipped. The last
// argument, seed * 331, varies with the seed as well.
TEST(RealRooms, DemoRoomAnalysesForEverySeed) {
    const std::vector<double> room = DemoRoomImpulseResponse();
    for (uint32_t seed = 1; seed <= 50; ++seed) {
        SCOPED_TRACE(seed);
        CMeasurement m;
        EXPECT_EQ(Calculate(m, RecordRoom(room, Shipped().testSignal, kPeakDbfs, -70.0, seed, seed * 331)),
                  0);
        EXPECT_FALSE(m.IsClipped());
    }
}

TEST(RealRooms, ClippedRecordingsAreFlagged) {
    const std::vector<double> room = DemoRoomImpulseResponse();
    // A peak of -1 dBFS is loud but not clipped.
    const std::vector<float> clean = RecordRoom(room, Shipped().testSignal, -1.0, -INFINITY, 3, 0);
    CMeasurement fine;
    EXPECT_EQ(Calculate(fine, AddNoise(clean, -70.0, 3)), 0);
    EXPECT_FALSE(fine.IsClipped());

    // Swamped by noise and clipped at full scale: no result, and the flag says why.
    const std::vector<float> swamped =
        AddNoise(RecordRoom(room, Shipped().testSignal, -6.0, -INFINITY, 1, 0), -3.0, 1);
    // Noise at -3 dBFS on a -6 dBFS peak goes past full scale. This must fail with 4005, set the
    // clipped flag and count at least one clipped run.
    CMeasurement clipped;
    EXPECT_EQ(Calculate(clipped, swamped), 4005);
    EXPECT_TRUE(clipped.IsClipped());
    EXPECT_GT(clipped.mClippedRuns, 0u);

    // A measurement that succeeds keeps its result and is flagged.
    std::vector<float> overdriven = RecordRoom(room, Shipped().testSignal, 6.0, -INFINITY, 3, 0);
    // Overdriven by 6 dB: the flag must be set whatever the outcome, and the interval is checked
    // only when the analysis succeeds.
    CMeasurement loud;
    const int code = Calculate(loud, AddNoise(overdriven, -70.0, 3));
    EXPECT_TRUE(loud.IsClipped());
    if (code == 0) {
        EXPECT_LT(loud.mIntervalStart, loud.mIntervalEnd);
    }
}

} // namespace
