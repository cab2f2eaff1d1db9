/*
 * Tests CLogGraph, which turns a source sampled linearly in frequency (density points per hertz)
 * into one y value per pixel column on a logarithmic frequency axis, as well as the linear
 * value-to-pixel mapping of its base CGraph. Each test builds a graph over a source and calls
 * Init, then PlotChanged with the GraphParams, then GetGraph; Plot wraps that order. mLinearPower
 * selects power values that are converted to dB, and mSign is set to -1 for filter curves.
 * ReferenceCurve computes the expected curve separately, so random sources can be checked column
 * by column.
 */
#include "measurement/CLogGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

// 16385 points over 48 kHz give about 0.341 points per hertz for the response. Over 24 kHz they
// give about 0.683 points per hertz for the filter.
constexpr uint32_t kPoints = 16385;
constexpr float kResponseDensity = 16385.0f / 48000.0f; // the measured response, 0 to 48 kHz
constexpr float kFilterDensity = 16385.0f / 24000.0f;   // the filter curve, 0 to 24 kHz

// What the response graph hands over: 906 x 317 pixels, 18 Hz to 32 kHz, +12 to -12 dB.
GraphParams ViewParams(float width = 906.0f) {
    // The width spans log10(32000) - log10(18), about 3.25 decades, so 906 pixels give about 278.8
    // pixels per decade. 317 pixels over 24 dB give about 13.2 pixels per dB.
    GraphParams p;
    p.width = width;
    p.height = 317.0f;
    p.pixelsPerDecade = width / (std::log10(32000.0f) - std::log10(18.0f));
    p.pixelsPerDb = 317.0f / 24.0f;
    p.logFrequencyLeft = std::log10(18.0f);
    p.levelTop = 12.0f;
    return p;
}

// y holds one value per column as GetGraph hands it over. offset is what GetGraph reports
// alongside, 0 in every case here.
struct Curve {
    std::vector<float> y;
    int32_t offset = 0;
};

// The values are copied out, because in PlotSource the graph is destroyed as soon as this returns.
Curve Plot(CLogGraph& graph, const GraphParams& params) {
    EXPECT_EQ(graph.Init(), 0);
    graph.PlotChanged(params);
    Curve curve;
    int32_t count = 0;
    const float* values = graph.GetGraph(count, curve.offset);
    curve.y.assign(values, values + count);
    return curve;
}

Curve PlotSource(const std::vector<double>& source, float density, const GraphParams& params,
                 bool linearPower = true) {
    // Filter sources get mSign -1, which matches the sign that ReferenceCurve is given for them.
    CLogGraph graph(source.data(), uint32_t(source.size()), density);
    graph.mLinearPower = linearPower;
    graph.mSign = linearPower ? 1.0f : -1.0f;
    return Plot(graph, params);
}

// The curve written out directly from its definition: column j at
// 10^(j / pixelsPerDecade + left), the level of the point it reaches or the mean
// of the points it steps over, runs of unreached columns blended with a
// raised cosine, then cropped to the graph.
std::vector<float> ReferenceCurve(const std::vector<double>& source, float density, const GraphParams& p,
                                  bool linearPower, float sign) {
    // Maps a level to a pixel row: levelTop lands on originY and each dB lower moves pixelsPerDb
    // down. For example, 0 dB with levelTop 12 and 317/24 pixels per dB lands at 158.5. Power
    // passes through float before log10, and zero power gives minus infinity, which the crop sends
    // to the bottom.
    const auto y = [&](double v) {
        const double level = linearPower ? 10.0 * std::log10(double(float(v))) : v;
        return (p.levelTop - sign * level) * p.pixelsPerDb + p.originY;
    };
    // The source point under frequency f is floor(density * f); 18 Hz at the response density
    // gives floor(6.14) = 6.
    const auto index = [&](double f) { return int64_t(std::floor(double(density) * f)); };
    // At most 4000 columns are drawn, whatever the width.
    const int columns = std::min(int(p.width), 4000);
    std::vector<double> curve(size_t(columns), 0.0);
    std::vector<bool> reached(size_t(columns), false);
    // Column 0 reads the point under the left-edge frequency directly, without any averaging.
    int64_t i = index(std::pow(10.0, double(p.logFrequencyLeft)));
    curve[0] = y(source[size_t(i)]);
    int count = columns;
    double last = 0.0;
    for (int j = 1; j < columns; ++j) {
        // Column j lies at 10^(j / pixelsPerDecade + left) Hz. The first column whose point falls
        // past the source ends the curve, and its index becomes the length.
        const int64_t k = index(std::pow(10.0, double(float(j) / p.pixelsPerDecade + p.logFrequencyLeft)));
        if (k >= int64_t(source.size())) {
            count = j;
            break;
        }
        // A column that lands on the same point as the previous one stays unreached and is filled
        // by blending later.
        if (k == i)
            continue;
        reached[size_t(j)] = true;
        if (k == i + 1) {
            curve[size_t(j)] = y(source[size_t(k)]);
        } else {
            // Columns that jump several points average the points strictly between the previous
            // one and k, excluding k itself. For power sources the mean is taken before the dB
            // conversion.
            double sum = 0.0;
            for (int64_t n = i + 1; n < k; ++n)
                sum += source[size_t(n)];
            curve[size_t(j)] = y(sum / double(k - i - 1));
        }
        last = curve[size_t(j)];
        i = k;
    }
    // An unreached last column takes the last drawn level, so the final run has a level to blend
    // toward.
    if (!reached[size_t(count - 1)]) {
        reached[size_t(count - 1)] = true;
        curve[size_t(count - 1)] = last;
    }
    // Column 0 is never marked reached, so the first run starts there and blends from its own
    // level. Within a run, column n weights the level before by (1 + cos(n u)) / 2, with u = pi /
    // (run + 2). For a run of 4, u = pi/6, and the first column gets 15 - 5√3/2 ≈ 10.67 between 10
    // and 20.
    size_t runStart = 0;
    double before = curve[0];
    for (size_t l = 0; l < size_t(count); ++l) {
        if (!reached[l])
            continue;
        const size_t run = l - runStart;
        const double u = std::numbers::pi / double(run + 2);
        for (size_t n = 1; n <= run; ++n)
            curve[runStart + n - 1] = before * (1 + std::cos(double(n) * u)) / 2 +
                                      curve[l] * (1 + std::cos(std::numbers::pi + double(n) * u)) / 2;
        before = curve[l];
        runStart = l + 1;
    }
    // Values are clamped to originY through originY + height, the top and bottom of the graph.
    std::vector<float> cropped(static_cast<size_t>(count));
    for (size_t n = 0; n < cropped.size(); ++n)
        cropped[n] = float(std::clamp(curve[n], double(p.originY), double(p.originY + p.height)));
    return cropped;
}

// With these settings the base maps x = originX + (value - logFrequencyLeft) * pixelsPerDecade, so
// (3 - 1) * 100 + 10 = 210. It maps y = originY + (levelTop - value) * pixelsPerDb, so 20 + 12 * 4
// = 68. The base class never reports a hit, and its EQ, save and load calls return 0.
TEST(CGraph, LinearMappingBetweenValuesAndPixels) {
    class Plain : public CGraph {
    public:
        const float* GetGraph(int32_t& count, int32_t& offset) override {
            count = offset = 0;
            return nullptr;
        }
    } graph;
    GraphParams p;
    p.originX = 10.0f;
    p.originY = 20.0f;
    p.pixelsPerDecade = 100.0f;
    p.pixelsPerDb = 4.0f;
    p.logFrequencyLeft = 1.0f;
    p.levelTop = 12.0f;
    graph.PlotChanged(p);
    EXPECT_FLOAT_EQ(graph.ValueToX(3.0f), 210.0f);
    EXPECT_FLOAT_EQ(graph.XToValue(210.0f), 3.0f);
    EXPECT_FLOAT_EQ(graph.ValueToY(0.0f), 68.0f); // 12 dB below the top
    EXPECT_FLOAT_EQ(graph.YToValue(68.0f), 0.0f);
    EXPECT_FALSE(graph.HitTest(50.0f, 68.0f));
    EXPECT_EQ(graph.GetEQKoefs(nullptr), 0);
    EXPECT_EQ(graph.SaveGraph("x"), 0);
    EXPECT_EQ(graph.LoadGraph("x"), 0);
}

// GetGraph before Init returns null and sets count to 0. A default-built graph without a source
// still initialises but draws zero columns.
TEST(CLogGraph, NoCurveBeforeInitOrWithoutSource) {
    const std::vector<double> source(kPoints, 1.0);
    CLogGraph notInitialised(source.data(), kPoints, kResponseDensity);
    notInitialised.PlotChanged(ViewParams());
    int32_t count = -1;
    int32_t offset = -1;
    EXPECT_EQ(notInitialised.GetGraph(count, offset), nullptr);
    EXPECT_EQ(count, 0);

    CLogGraph empty;
    ASSERT_EQ(empty.Init(), 0);
    empty.PlotChanged(ViewParams());
    EXPECT_EQ(empty.Count(), 0);
}

// A small graph worked out by hand: one source point per 10 Hz from 10 Hz,
// 10 columns per decade, levels in dB drawn at y = -level.
TEST(CLogGraph, UnreachedColumnsAreBlendedWithARaisedCosine) {
    std::vector<double> source(10);
    for (size_t n = 0; n < source.size(); ++n)
        source[n] = -10.0 * double(n);
    GraphParams p;
    p.width = 12.0f;
    p.height = 1000.0f;
    p.pixelsPerDecade = 10.0f;
    p.pixelsPerDb = 1.0f;
    p.logFrequencyLeft = 1.0f;
    // With density 0.1, point n lies at 10n Hz. Column 3 at 19.95 Hz still reads point 1, column 4
    // at 25.1 Hz reads point 2, and column 7 at 50.1 Hz reads point 5.
    CLogGraph graph(source.data(), uint32_t(source.size()), 0.1f);
    graph.mLinearPower = false;
    const Curve curve = Plot(graph, p);

    // Columns reach points 1 (column 0), 2, 3, 5, 6, 7; at column 10 (100 Hz) the
    // source ends. Column 7 steps over point 4 and takes it as the mean.
    // Columns 0-3 blend 10 into 20 with u = pi/6, column 6 blends 30 into 40 with u = pi/3.
    const auto blend = [](double from, double to, int n, int run) {
        const double u = std::numbers::pi / (run + 2);
        return from * (1 + std::cos(n * u)) / 2 + to * (1 - std::cos(n * u)) / 2;
    };
    const std::vector<double> expected = {blend(10, 20, 1, 4),
                                          blend(10, 20, 2, 4),
                                          blend(10, 20, 3, 4),
                                          blend(10, 20, 4, 4),
                                          20,
                                          30,
                                          blend(30, 40, 1, 1),
                                          40,
                                          60,
                                          70};
    // Ten columns, because column 10 lands on point 10, one past the end.
    ASSERT_EQ(curve.y.size(), expected.size());
    for (size_t j = 0; j < expected.size(); ++j)
        EXPECT_NEAR(curve.y[j], expected[j], 1e-4) << "column " << j;
    EXPECT_NEAR(expected[0], 15.0 - 5.0 * std::sqrt(3.0) / 2.0, 1e-12);
    // ColumnSet is true only where a column moved to a new point after column 0. Column 0 and the
    // blended columns report false.
    for (int32_t j = 0; j < 10; ++j)
        EXPECT_EQ(graph.ColumnSet(j), j == 4 || j == 5 || j >= 7) << "column " << j;

    // x 4.5 falls in column 4, whose curve is at 20, so rows 15.1 and 24.9 hit while 25.0 is
    // exactly 5 pixels away and misses. Column 0, any x from 10 on and negative x never hit.
    const struct {
        float x, y;
        bool hit;
    } hits[] = {
        {0.5f, curve.y[0], false}, // column 0 never hits
        {4.5f, 24.9f, true},       // strictly within 5 pixels
        {4.5f, 15.1f, true},       {4.5f, 25.0f, false},
        {9.9f, 70.0f, true},       {10.0f, 70.0f, false}, // past the curve
        {-3.0f, 20.0f, false},
    };
    for (const auto& h : hits)
        EXPECT_EQ(graph.HitTest(h.x, h.y), h.hit) << h.x << ", " << h.y;
}

TEST(CLogGraph, ViewGraphEdgeCases) {
    const GraphParams view = ViewParams();
    // 0 dB lies 12 dB below the top: 12 * 317 / 24 = 158.5.
    const float zeroDb = 12.0f * 317.0f / 24.0f; // 158.5
    // Levels outside ±12 dB crop to row 0 or row 317, and zero power lands at the bottom. The
    // filter case checks no column count, because its curve stops where the source ends at 24 kHz.
    // Its +6 dB with sign -1 lands at 158.5 + 79.25 = 237.75.
    const struct {
        const char* name;
        double value;
        bool linearPower;
        float density;
        size_t columns;
        float y;
    } cases[] = {
        {"flat response", 1.0, true, kResponseDensity, 906, zeroDb},
        {"+20 dB is cropped to the top", 100.0, true, kResponseDensity, 906, 0.0f},
        {"-30 dB is cropped to the bottom", 0.001, true, kResponseDensity, 906, 317.0f},
        {"no power is drawn at the bottom", 0.0, true, kResponseDensity, 906, 317.0f},
        {"filter correcting +6 dB shows -6 dB", 6.0, false, kFilterDensity, 0,
         zeroDb + 6.0f * 317.0f / 24.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Curve curve = PlotSource(std::vector<double>(kPoints, c.value), c.density, view, c.linearPower);
        if (c.columns) {
            EXPECT_EQ(curve.y.size(), c.columns);
        }
        EXPECT_EQ(curve.offset, 0);
        for (size_t j = 0; j < curve.y.size(); ++j)
            ASSERT_NEAR(curve.y[j], c.y, 1e-3) << "column " << j;
    }
}

// Points 0 to 5 are NaN, but the first column reads point 6, so a flat 0 dB curve starting at
// 158.5 proves they are never touched.
TEST(CLogGraph, ResponseStartsAtSourcePointSixFor18Hz) {
    // Points below 6 (17.6 Hz) are never read: poisoned, they would land at the bottom.
    std::vector<double> source(kPoints, 1.0);
    for (size_t n = 0; n < 6; ++n)
        source[n] = std::nan("");
    CLogGraph graph(source.data(), kPoints, kResponseDensity);
    const Curve curve = Plot(graph, ViewParams());
    ASSERT_EQ(curve.y.size(), 906u);
    EXPECT_NEAR(curve.y.front(), 158.5f, 1e-4);
    EXPECT_NEAR(graph.XToValue(0.0f), 18.0f, 1e-3);
    EXPECT_EQ(int(std::floor(18.0 * double(kResponseDensity))), 6);
}

// The curve ends at the first column at or past 24 kHz, about (log10 24000 - log10 18) * 278.8 ≈
// 871 columns, short of the 906 the width allows.
TEST(CLogGraph, FilterCurveEndsWhereTheFrequencyPasses24kHz) {
    const std::vector<double> source(kPoints, 0.0);
    CLogGraph filter(source.data(), kPoints, kFilterDensity);
    filter.mLinearPower = false;
    filter.mSign = -1.0f;
    const Curve curve = Plot(filter, ViewParams());
    const float lastColumn = float(curve.y.size() - 1);
    EXPECT_LT(curve.y.size(), 906u);
    EXPECT_LT(filter.XToValue(lastColumn), 24000.0f);
    EXPECT_GE(filter.XToValue(lastColumn + 1.0f), 23999.5f);
    EXPECT_NEAR(double(curve.y.size()),
                (std::log10(24000.0) - std::log10(18.0)) * ViewParams().pixelsPerDecade, 1.0);
}

TEST(CLogGraph, MatchesTheCurveWrittenFromItsDefinition) {
    // The fixed seed keeps the levels the same on every run. Levels of ±14 dB go beyond the ±12 dB
    // view, so cropping is exercised. Widths of 300, 906 and 2500 change how many points each
    // column steps over. The power source holds the same levels as 10^(dB/10).
    std::mt19937 generator(17);
    std::uniform_real_distribution<double> level(-14.0, 14.0);
    std::vector<double> decibels(kPoints);
    std::vector<double> power(kPoints);
    for (size_t n = 0; n < kPoints; ++n) {
        decibels[n] = level(generator);
        power[n] = std::pow(10.0, decibels[n] / 10.0);
    }
    const struct {
        const char* name;
        const std::vector<double>& source;
        float density;
        bool linearPower;
        GraphParams params;
    } cases[] = {
        {"response, view size", power, kResponseDensity, true, ViewParams()},
        {"filter, view size", decibels, kFilterDensity, false, ViewParams()},
        {"response, small graph", power, kResponseDensity, true, ViewParams(300.0f)},
        {"filter, large graph", decibels, kFilterDensity, false, ViewParams(2500.0f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Curve curve = PlotSource(c.source, c.density, c.params, c.linearPower);
        const std::vector<float> expected =
            ReferenceCurve(c.source, c.density, c.params, c.linearPower, c.linearPower ? 1.0f : -1.0f);
        ASSERT_EQ(curve.y.size(), expected.size());
        for (size_t j = 0; j < expected.size(); ++j)
            ASSERT_NEAR(curve.y[j], expected[j], 2e-3) << "column " << j;
    }
}

// A width of 5000 is drawn as the first 4000 columns.
TEST(CLogGraph, AGraphWiderThan4000ColumnsIsDrawnOverItsFirst4000) {
    const Curve curve = PlotSource(std::vector<double>(kPoints, 1.0), kResponseDensity, ViewParams(5000.0f));
    EXPECT_EQ(curve.y.size(), 4000u);
}

// Moving the vector into the graph makes the graph own its source, so no outside buffer has to
// outlive it. Column 450 of the flat source sits at 0 dB, row 158.5.
TEST(CLogGraph, OwnedSourceLivesWithTheGraph) {
    std::vector<double> source(kPoints, 1.0);
    CLogGraph graph(std::move(source), kResponseDensity);
    EXPECT_TRUE(graph.OwnsSource());
    const Curve curve = Plot(graph, ViewParams());
    ASSERT_EQ(curve.y.size(), 906u);
    EXPECT_NEAR(curve.y[450], 158.5f, 1e-4);
}

// Each change makes the graph impossible to draw, and GetGraph must then give an empty curve.
// Cases: a left edge of 10^5 Hz past the 48 kHz source, negative or zero pixels per decade, and a
// width that is zero or NaN.
TEST(CLogGraph, GraphsThatCannotBeDrawnGiveNoCurve) {
    const struct {
        const char* name;
        void (*change)(GraphParams&);
    } cases[] = {
        {"left end past the source", [](GraphParams& p) { p.logFrequencyLeft = 5.0f; }}, // 100 kHz
        {"columns running backwards", [](GraphParams& p) { p.pixelsPerDecade = -100.0f; }},
        {"no columns per decade", [](GraphParams& p) { p.pixelsPerDecade = 0.0f; }},
        {"no width", [](GraphParams& p) { p.width = 0.0f; }},
        {"width not a number", [](GraphParams& p) { p.width = std::nanf(""); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GraphParams p = ViewParams();
        c.change(p);
        const Curve curve = PlotSource(std::vector<double>(kPoints, 1.0), kResponseDensity, p);
        EXPECT_TRUE(curve.y.empty());
    }
}

} // namespace
