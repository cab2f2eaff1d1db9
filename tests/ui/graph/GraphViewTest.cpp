// The response graph drawn offscreen: which channels get an entry, what each
// entry draws (checked on pixels at positions computed from the axes), the
// spinner, and the grid meeting the curves at 1x, 1.5x and 2x.
#include "ui/graph/GraphView.h"
#include "tests/ui/graph/GraphTestSupport.h"
#include "ui/UiImages.h"
#include "ui/graph/ChannelColorPool.h"
#include "ui/graph/FilterView.h"
#include "ui/graph/SpinnerView.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace roomfit::test;

constexpr double kPixelsPerDb = 317.0 / 24.0;

// The level whose flat curve lies on the middle of pixel row 158 - rowsUp
// (0 dB is at y = 158.5), so that a one-pixel line covers that row exactly.
double LevelOfRow(int rowsUp) {
    return rowsUp / kPixelsPerDb;
}

QColor PoolColor(size_t i) {
    return QColor::fromRgba(ChannelColorPool::defaultColors()[i]);
}

class GraphViewTest : public testing::Test {
protected:
    struct Application {
        Application() { EnsureWidgetsApplication(); }
    } mApplication; // before any widget

    // How much of the channel's colour covers a pixel of the view drawn on black.
    double CoverageAt(GraphView& view, const QColor& color, int x, int y) {
        const QImage image = Render(view);
        return Coverage(Qt::black, color, image.pixelColor(x, y));
    }

    GraphView mView;
};

TEST_F(GraphViewTest, StartsWithResponsesAndGhostsAndFillsButNoFilters) {
    EXPECT_TRUE(mView.showAPFRs());
    EXPECT_TRUE(mView.showGhosts());
    EXPECT_TRUE(mView.showFills());
    EXPECT_FALSE(mView.showFilters());
    mView.resize(906, 317);
    const GraphParams p = mView.getGraphParams();
    EXPECT_EQ(p.originX, 0.0f);
    EXPECT_EQ(p.originY, 0.0f);
    EXPECT_EQ(p.width, 906.0f);
    EXPECT_EQ(p.height, 317.0f);
    EXPECT_FLOAT_EQ(p.pixelsPerDecade, 906.0f / (std::log10(32000.0f) - std::log10(18.0f)));
    EXPECT_FLOAT_EQ(p.pixelsPerDb, 317.0f / 24.0f);
    EXPECT_FLOAT_EQ(p.logFrequencyLeft, std::log10(18.0f));
    EXPECT_EQ(p.levelTop, 12.0f);
}

TEST_F(GraphViewTest, PathsRunOneColumnPerPixelAndTheFillClosesOnTheBaseline) {
    const float values[] = {10.0f, 20.0f, 30.0f, 40.0f};
    const QPainterPath line = GraphView::createNewAPFRGraph(values, 4);
    ASSERT_EQ(line.elementCount(), 4);
    const QPointF expected[] = {{1, 10}, {1, 20}, {2, 30}, {3, 40}};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(QPointF(line.elementAt(i)), expected[i]) << i;

    const auto [filterLine, fill] = GraphView::createNewFilterGraphs(values, 4);
    EXPECT_EQ(filterLine, line);
    ASSERT_GE(fill.elementCount(), 5);
    EXPECT_EQ(QPointF(fill.elementAt(0)), QPointF(1, 158.64));
    EXPECT_EQ(QPointF(fill.elementAt(1)), QPointF(1, 20));
    EXPECT_EQ(QPointF(fill.elementAt(3)), QPointF(3, 40));
    EXPECT_EQ(QPointF(fill.elementAt(4)), QPointF(3, 158.64));

    EXPECT_EQ(GraphView::createNewAPFRGraph(nullptr, 0).elementCount(), 1); // a start, nothing drawn
}

TEST_F(GraphViewTest, EntriesOnlyForVisibleMeasuredChannelsWithTheLegendClosingUp) {
    TestChannels channels({"Left", "Right", "Centre", "Sub"});
    TestChannels::measure(channels[0], Flat(0.0));
    channels[1].addMeasurement(); // started, never calculated
    TestChannels::measure(channels[2], Flat(0.0));
    channels[2].setVisible(false);
    TestChannels::measure(channels[3], Flat(0.0));
    ChannelColorPool pool;
    for (MacChannel* channel : channels.all())
        pool.setChannelColor(*channel);

    mView.resize(906, 317);
    mView.updateWithChannels(channels.all());
    ASSERT_EQ(mView.graphs().size(), 2u);
    EXPECT_EQ(mView.graphs()[0].name, "Left");
    EXPECT_EQ(mView.graphs()[1].name, "Sub");

    // The legend squares' left edges at x = 5, one every 20 pixels from y = 4.
    const QImage image = Render(mView);
    EXPECT_EQ(image.pixelColor(5, 9), PoolColor(0));
    EXPECT_EQ(image.pixelColor(5, 29), PoolColor(3)); // Sub kept the fourth colour
    EXPECT_EQ(image.pixelColor(5, 49), QColor(Qt::black));
    int namePixels = 0; // "Sub" in its colour right of the square
    for (int y = 23; y < 40; ++y)
        for (int x = 20; x < 60; ++x)
            namePixels += Coverage(Qt::black, PoolColor(3), image.pixelColor(x, y)) > 0.5;
    EXPECT_GT(namePixels, 10);

    mView.reset();
    EXPECT_TRUE(mView.graphs().empty());
}

TEST_F(GraphViewTest, GhostsAtHalfOpacityNewestThinnerBesideTheFilter) {
    TestChannels channels({"Left"});
    MacChannel& left = channels[0];
    left.setColor(ChannelColorPool::defaultColors()[0]);
    const double filterGain = -LevelOfRow(119);                           // drawn on row 277
    TestChannels::measure(left, Flat(LevelOfRow(80)), Flat(filterGain));  // row 78
    TestChannels::measure(left, Flat(LevelOfRow(-80)), Flat(filterGain)); // row 238
    TestChannels::measure(left, Flat(0.0), Flat(filterGain));             // row 158
    mView.resize(906, 317);
    mView.updateWithChannels(channels.all());
    ASSERT_EQ(mView.graphs().size(), 1u);
    ASSERT_EQ(mView.graphs()[0].apfrGraphs.size(), 3u);
    const QColor color = PoolColor(0);
    const int x = 450;

    const struct {
        const char* name;
        bool responses, ghosts, filters;
        double oldest, middle, newest, aboveNewest, filter, fill;
    } cases[] = {
        // Width 2.0 centred on y = 158.5 covers half of row 157.
        {"defaults", true, true, false, 0.5, 0.5, 1.0, 0.5, 0.0, 0.0},
        // Width 1.2 covers a tenth of it; the filter line (2.0) and its fill (0.3),
        // filled last, over the middle ghost: 0.5 + 0.3 * 0.5.
        {"filters on", true, true, true, 0.5, 0.65, 1.0, 0.1, 1.0, 0.3},
        {"ghosts off", true, false, false, 0.0, 0.0, 1.0, 0.5, 0.0, 0.0},
        {"responses off hide the ghosts too", false, true, false, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mView.setShowAPFRs(c.responses);
        mView.setShowGhosts(c.ghosts);
        mView.setShowFilters(c.filters);
        const QImage image = Render(mView);
        const auto at = [&](int row) { return Coverage(Qt::black, color, image.pixelColor(x, row)); };
        EXPECT_NEAR(at(78), c.oldest, 0.03);
        EXPECT_NEAR(at(238), c.middle, 0.03);
        EXPECT_NEAR(at(158), c.newest, 0.03);
        EXPECT_NEAR(at(157), c.aboveNewest, 0.05);
        EXPECT_NEAR(at(277), c.filter, 0.03);
        EXPECT_NEAR(at(200), c.fill, 0.03);
    }
}

TEST_F(GraphViewTest, RecordWithoutResponseIsAnInvisibleGhost) {
    TestChannels channels({"Left"});
    MacChannel& left = channels[0];
    left.setColor(ChannelColorPool::defaultColors()[0]);
    TestChannels::measure(left, Flat(LevelOfRow(80)), Flat(-LevelOfRow(119)));
    left.addMeasurement(); // the newest, not calculated: the older one is the channel's result
    mView.resize(906, 317);
    mView.setShowFilters(true);
    mView.updateWithChannels(channels.all());
    ASSERT_EQ(mView.graphs().size(), 1u);
    ASSERT_EQ(mView.graphs()[0].apfrGraphs.size(), 2u);
    EXPECT_EQ(mView.graphs()[0].apfrGraphs[1].elementCount(), 1);

    const QImage image = Render(mView);
    const QColor color = PoolColor(0);
    for (int x : {100, 450, 800}) {
        EXPECT_NEAR(Coverage(Qt::black, color, image.pixelColor(x, 78)), 0.5, 0.03) << x; // the ghost
        for (int row : {158, 277, 316}) // no newest curve, no filter of the newest record
            EXPECT_EQ(image.pixelColor(x, row), QColor(Qt::black)) << x << ", " << row;
    }
}

TEST_F(GraphViewTest, PictureFollowsTheDataTheFlagsTheSizeAndThePixelDensity) {
    // The curves are drawn once into a picture that later paints reuse: each
    // change must show, never the picture of before.
    TestChannels channels({"Left"});
    MacChannel& left = channels[0];
    left.setColor(ChannelColorPool::defaultColors()[0]);
    const QColor color = PoolColor(0);
    const auto at = [&](const QImage& image, int x, int y) {
        return Coverage(Qt::black, color, image.pixelColor(x, y));
    };
    TestChannels::measure(left, Flat(LevelOfRow(80))); // row 78
    mView.resize(906, 317);
    mView.updateWithChannels(channels.all());
    EXPECT_NEAR(at(Render(mView), 450, 78), 1.0, 0.03);

    TestChannels::measure(left, Flat(0.0)); // row 158; the first turns into a ghost
    mView.updateWithChannels(channels.all());
    QImage image = Render(mView);
    EXPECT_NEAR(at(image, 450, 158), 1.0, 0.03);
    EXPECT_NEAR(at(image, 450, 78), 0.5, 0.03);

    mView.setShowGhosts(false);
    EXPECT_NEAR(at(Render(mView), 450, 78), 0.0, 0.03);

    // At 2x the newest curve, 4 device pixels wide about y = 317, covers rows
    // 315 to 318 fully and 314 not at all; the 1x picture enlarged would not.
    image = Render(mView, 2.0);
    EXPECT_NEAR(at(image, 900, 315), 1.0, 0.03);
    EXPECT_NEAR(at(image, 900, 314), 0.0, 0.03);
    image = Render(mView);
    EXPECT_NEAR(at(image, 450, 158), 1.0, 0.03);
    EXPECT_NEAR(at(image, 450, 157), 0.5, 0.05);

    // A new size takes new paths: 0 dB lies at y = 200 of a 400-pixel-high view.
    mView.resize(1000, 400);
    mView.updateWithChannels(channels.all());
    image = Render(mView);
    ASSERT_EQ(image.size(), QSize(1000, 400));
    EXPECT_NEAR(at(image, 950, 199), 1.0, 0.03);
    EXPECT_NEAR(at(image, 950, 158), 0.0, 0.03);
}

TEST_F(GraphViewTest, SpinnerStepsClockwiseAndRestartsUpright) {
    SpinnerView spinner;
    spinner.spin();
    spinner.spin();
    EXPECT_EQ(spinner.rotation(), -60.0);
    spinner.stopSpinner();
    EXPECT_EQ(spinner.rotation(), 0.0);

    spinner.startSpinner();
    spinner.startSpinner(); // a second start adds no second timer
    EXPECT_TRUE(spinner.isSpinning());
    QElapsedTimer clock;
    clock.start();
    while (spinner.rotation() > -90.0 && clock.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_LE(spinner.rotation(), -90.0);
    EXPECT_EQ(std::fmod(spinner.rotation(), 30.0), 0.0);
    spinner.stopSpinner();
    EXPECT_FALSE(spinner.isSpinning());
    EXPECT_EQ(spinner.rotation(), 0.0);
    spinner.startSpinner();
    EXPECT_EQ(spinner.rotation(), 0.0);
    spinner.stopSpinner();
}

TEST_F(GraphViewTest, FilterViewHoldsTheGraphAndAHiddenCentredSpinner) {
    FilterView view;
    EXPECT_EQ(view.graphView()->geometry(), QRect(26, 24, 906, 317));
    EXPECT_EQ(view.spinner()->size(), QSize(120, 140));
    EXPECT_EQ(view.spinner()->pos(), QPoint(958 / 2 - 60, 365 / 2 - 70)); // centred
    EXPECT_TRUE(view.spinner()->isHidden());
    view.startCalculationAnimation();
    EXPECT_FALSE(view.spinner()->isHidden());
    EXPECT_TRUE(view.spinner()->isSpinning());
    view.stopCalculationAnimation();
    EXPECT_TRUE(view.spinner()->isHidden());
    EXPECT_FALSE(view.spinner()->isSpinning());

    view.setShowFilters(true);
    view.setShowGhosts(false);
    EXPECT_TRUE(view.graphView()->showFilters());
    EXPECT_FALSE(view.graphView()->showGhosts());
}

// The device column of the grid's line nearest x (logical) on a row between
// grid lines: the mean of the brightest columns.
double GridLineColumn(const QImage& grid, double x, double y, double scale) {
    const int row = int(y * scale);
    const int from = int((x - 10) * scale);
    const int to = int((x + 10) * scale);
    int brightest = 0;
    for (int c = from; c <= to; ++c)
        brightest = std::max(brightest, qGray(grid.pixel(c, row)));
    double sum = 0;
    int count = 0;
    for (int c = from; c <= to; ++c) {
        if (qGray(grid.pixel(c, row)) >= brightest - 8) {
            sum += c;
            ++count;
        }
    }
    return sum / count;
}

// The device column where an orange curve reaches lowest near x (logical).
double NotchColumn(const QImage& image, double x, double scale) {
    const int from = int((x - 30) * scale);
    const int to = int((x + 30) * scale);
    int lowest = -1;
    std::vector<int> bottoms;
    for (int c = from; c <= to; ++c) {
        int bottom = -1;
        for (int r = 0; r < image.height(); ++r) {
            const QColor p = image.pixelColor(c, r);
            if (p.red() - p.blue() > 90 && p.red() > 120)
                bottom = r;
        }
        bottoms.push_back(bottom);
        lowest = std::max(lowest, bottom);
    }
    double sum = 0;
    int count = 0;
    for (size_t i = 0; i < bottoms.size(); ++i) {
        if (bottoms[i] == lowest) {
            sum += double(from) + double(i);
            ++count;
        }
    }
    return sum / count;
}

TEST_F(GraphViewTest, NotchAt1kHzMeetsTheGridsLineAtEveryScale) {
    TestChannels channels({"Left"});
    channels[0].setColor(ChannelColorPool::defaultColors()[0]);
    // A V-shaped notch, 9 dB deep, a quarter octave either side of 1 kHz.
    TestChannels::measure(channels[0], [](double hz) {
        return hz <= 0 ? 0.0 : -9.0 * std::max(0.0, 1.0 - std::abs(std::log2(hz / 1000.0)) / 0.25);
    });
    FilterView gridOnly;
    FilterView withCurve;
    withCurve.updateWithChannels(channels.all());
    const double lineX = GraphLayout::kGraphX + GraphLayout::frequencyToX(1000.0);
    const double betweenLines = GraphLayout::kGraphY + GraphLayout::levelToY(1.5);
    for (const double scale : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(scale);
        const double line = GridLineColumn(Render(gridOnly, scale), lineX, betweenLines, scale);
        const double notch = NotchColumn(Render(withCurve, scale), lineX, scale);
        EXPECT_NEAR(line, lineX * scale, scale);
        EXPECT_NEAR(notch, line, scale) << "line at " << line << ", notch at " << notch;
    }
}

TEST(ChannelColorPool, HandsOutFromTheFrontAndTakesBackToTheFront) {
    const auto& colors = ChannelColorPool::defaultColors();
    EXPECT_EQ(colors[0], 0xFFFF8000u); // 1.0, 0.5, 0.0
    EXPECT_EQ(colors[6], 0xFF4D66CCu); // 0.3, 0.4, 0.8
    TestChannels channels({"Left", "Right"});
    ChannelColorPool pool;
    pool.setChannelColor(channels[0]);
    pool.setChannelColor(channels[0]); // keeps its colour
    pool.setChannelColor(channels[1]);
    EXPECT_EQ(channels[0].color(), colors[0]);
    EXPECT_EQ(channels[1].color(), colors[1]);
    EXPECT_EQ(pool.colors().size(), 6u);
    pool.retreiveColorFromChannel(channels[0]);
    pool.retreiveColorFromChannel(channels[0]); // nothing more to give back
    EXPECT_FALSE(channels[0].color().has_value());
    ASSERT_EQ(pool.colors().size(), 7u);
    EXPECT_EQ(pool.colors().front(), colors[0]);
    while (pool.takeColor()) {
    }
    pool.setChannelColor(channels[0]);
    EXPECT_FALSE(channels[0].color().has_value());
    pool.createChannelColors();
    EXPECT_EQ(pool.colors(), std::vector<ChannelColor>(colors.begin(), colors.end()));
}

TEST(UiImages, ShippedAtBothDensities) {
    EnsureWidgetsApplication();
    const struct {
        const char* name;
        QSize size;
    } images[] = {
        {"Grid.png", {958, 365}},
        {"SpinningWheel.png", {64, 64}},
        {"Checkbox_Checked.png", {16, 16}},
        {"Checkbox_Unchecked.png", {16, 16}},
    };
    for (const auto& i : images) {
        SCOPED_TRACE(i.name);
        const QImage plain = LoadUiImage(i.name, 1.0);
        const QImage dense = LoadUiImage(i.name, 2.0);
        EXPECT_EQ(plain.size(), i.size);
        EXPECT_EQ(dense.size(), i.size * 2);
        EXPECT_EQ(dense.deviceIndependentSize(), QSizeF(i.size));
        EXPECT_EQ(LoadUiImage(i.name, 1.25).size(), i.size);
        EXPECT_EQ(LoadUiIcon(i.name).availableSizes().size(), 2);
    }
}

} // namespace
