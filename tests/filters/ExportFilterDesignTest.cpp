/*
 * Tests the export filter design, which turns n + 1 magnitudes on half a spectrum into n taps,
 * scaled so that a unit impulse becomes 4194304 (2^22). Known responses are closures over omega.
 * MagnitudesOn samples them, ExportFilterStarter writes the result, and Stored24BitValues reads
 * the file back so each tap can be compared with the exact design. Further cases cover holding the
 * peak at the 24-bit limit and refusing magnitudes that contain a zero.
 */
#include "filters/ExportFilterDesign.h"
#include "filters/FilterPackExport.h"
#include "filters/FirKey.h"
#include "measurement/CMeasurement.h"
#include "tests/filters/ExportFixtures.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>

namespace {

using roomfit::test::kExportQuantisationUnits;
using roomfit::test::ScopedEnv;
using roomfit::test::Stored24BitValues;
using roomfit::test::TempDir;

using Response = std::function<std::complex<double>(double omega)>; // P(e^(-i omega))

// The closure keeps its own copy of p and sums p[t] e^(-i omega t); for p = {1, -0.5} at omega = 0
// the sum is 0.5.
Response Fir(std::vector<double> p) {
    return [p](double omega) {
        std::complex<double> sum = 0.0;
        for (size_t t = 0; t < p.size(); ++t)
            sum += p[t] * std::polar(1.0, -omega * double(t));
        return sum;
    };
}

// |P| on the bins k = 0 ... n of a 2n-point spectrum.
std::vector<double> MagnitudesOn(const Response& response, uint32_t n) {
    std::vector<double> magnitudes(n + 1);
    // Bin k lies at omega = pi k / n, so k = 0 is DC and k = n is the Nyquist point. For n = 1024
    // this gives 1025 magnitudes, the count the export functions take for 1024 taps.
    for (uint32_t k = 0; k <= n; ++k)
        magnitudes[k] = std::abs(response(std::numbers::pi * double(k) / double(n)));
    return magnitudes;
}

constexpr double kPole = 0.997;

TEST(ExportFilterDesign, MinimumPhaseResponsesComeBackAsThemselvesWindowedAndScaled) {
    // The key variable is unset for the test's scope, so the export enciphers with the built-in
    // key, and Stored24BitValues deciphers with that same key.
    ScopedEnv builtInKey(FIR_KEY_VARIABLE, nullptr);
    TempDir dir;
    // A minimum-phase p already has the cepstral phase, so the file holds p
    // itself, weighed by 1 + cos(pi t / n) and scaled so that p[0] = 1 (2 * 2n
    // before the gain is set) is 4194304.
    const struct {
        const char* what;
        Response response;                 // zeros and poles inside the unit circle
        std::function<double(size_t t)> p; // its impulse response
        uint32_t n;
    } cases[] = {
        {"flat", Fir({1.0}), [](size_t t) { return t == 0 ? 1.0 : 0.0; }, 1024},
        {"zero at 0.5", Fir({1.0, -0.5}), [](size_t t) { return t == 0   ? 1.0
                                                                : t == 1 ? -0.5
                                                                         : 0.0; }, 1024},
        {"zero at -0.7", Fir({1.0, 0.7}), [](size_t t) { return t == 0   ? 1.0
                                                                : t == 1 ? 0.7
                                                                         : 0.0; }, 4096},
        {"zero pair 0.9 at 60 degrees", Fir({1.0, -0.9, 0.81}),
         [](size_t t) {
             return t < 3 ? std::array{1.0, -0.9, 0.81}[t] : 0.0;
         },
         4096},
        // A pole's long tail shows the window: half weight at t = n / 2.
        {"pole at 0.997", [](double omega) { return 1.0 / (1.0 - kPole * std::polar(1.0, -omega)); },
         [](size_t t) { return std::pow(kPole, double(t)); }, 4096},
    };
    for (const auto& c : cases) {
        const std::vector<double> magnitudes = MagnitudesOn(c.response, c.n);
        const std::string path = dir.file(std::string(c.what) + ".fir");
        ASSERT_EQ(ExportFilterStarter(path, magnitudes.data(), int(c.n), 48000), 0) << c.what;
        const std::vector<int32_t> stored = Stored24BitValues(path, true);
        // n + 1 magnitudes yield exactly n stored taps.
        ASSERT_EQ(stored.size(), c.n) << c.what;
        for (size_t t = 0; t < c.n; ++t) {
            // At t = 0 the weight is 2, so one unit of p becomes 4194304. At t = n / 2 the weight
            // is 1: for the pole with n = 4096 that tap expects about 0.997^2048 * 2097152,
            // roughly 4460.
            const double expected =
                c.p(t) * 2097152.0 * (1.0 + std::cos(std::numbers::pi * double(t) / double(c.n)));
            // The tolerance works out to about 7.3 units.
            ASSERT_NEAR(stored[t], expected, kExportQuantisationUnits) << c.what << " tap " << t;
        }
    }
}

TEST(ExportFilterDesign, FlatCorrectionIsStoredAsUnityBytes) {
    ScopedEnv builtInKey(FIR_KEY_VARIABLE, nullptr);
    TempDir dir;
    const std::vector<double> flat(4097, 1.0);
    const std::string path = dir.file("flat.fir");
    // 4097 unit magnitudes describe a filter of 4096 taps.
    ASSERT_EQ(ExportFilterStarter(path, flat.data(), 4096, 44100), 0);
    // log 1 = 0 in every bin, so only tap 0 can be nonzero, and the comparison below demands it
    // exactly, with no tolerance.
    std::vector<int32_t> expected(4096, 0);
    expected[0] = 4194304; // bytes 00 00 40
    EXPECT_EQ(Stored24BitValues(path, true), expected);
}

TEST(ExportFilterDesign, PeakIsHeldAtFullScale) {
    // A flat gain of 3 would be an impulse of 3 * 4194304, beyond 24 bits.
    const std::vector<double> loud(1025, 3.0);
    // Designs the taps without writing a file and returns them as doubles.
    const std::vector<double> taps = DesignExportFilter(loud.data(), 1024);
    ASSERT_EQ(taps.size(), 1024u);
    // 3 * 4194304 = 12582912 exceeds 8388607, the largest signed 24-bit value, so the whole filter
    // is scaled down until its peak sits exactly there.
    EXPECT_NEAR(taps[0], 8388607.0, 1e-6);
    for (size_t t = 1; t < taps.size(); ++t)
        ASSERT_NEAR(taps[t], 0.0, 0.5) << t;
}

TEST(ExportFilterDesign, MagnitudesWithoutALogarithmGiveNoFilter) {
    std::vector<double> magnitudes(1025, 1.0);
    // log 0 has no finite value, so this single zero bin is enough to spoil the design.
    magnitudes[100] = 0.0;
    EXPECT_TRUE(DesignExportFilter(magnitudes.data(), 1024).empty());
    TempDir dir;
    // The starter reports 4001 and does not create the file at all.
    EXPECT_EQ(ExportFilterStarter(dir.file("none.fir"), magnitudes.data(), 1024, 48000), 4001);
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.fir")));
}

} // namespace
