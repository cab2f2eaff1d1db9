// The graph's own raster against a brute-force reference: every pixel's
// coverage compared with the share of a fine grid of sample points inside the
// ideal stroke (within half the width of the line, flat at its two ends) or
// the ideal polygon (odd-even rule at the pixel's centre).
#include "ui/graph/CurveRaster.h"
#include "tests/ui/graph/GraphTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

using namespace roomfit::test;

struct Point {
    double x, y;
};

// The distance from p to the segment from a to b, and how far along it
// (0 at a, 1 at b, beyond either end as it comes) p lies.
double ToSegment(Point a, Point b, Point p, double& along) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    along = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
    const double t = std::clamp(along, 0.0, 1.0);
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// Whether p lies within half of the polyline: round where segments meet,
// cut square at the first point and the last.
bool InStroke(const std::vector<Point>& line, double half, Point p) {
    const size_t last = line.size() - 1;
    for (size_t k = 1; k <= last; ++k) {
        double along = 0.0;
        const double distance = ToSegment(line[k - 1], line[k], p, along);
        if ((k == 1 && along < 0.0) || (k == last && along > 1.0))
            continue;
        if (distance <= half)
            return true;
    }
    return false;
}

// The distance from p to the nearest segment of the polyline.
double Distance(const std::vector<Point>& line, Point p) {
    double nearest = std::numeric_limits<double>::infinity();
    double along = 0.0;
    for (size_t k = 1; k < line.size(); ++k)
        nearest = std::min(nearest, ToSegment(line[k - 1], line[k], p, along));
    return nearest;
}

// Whether p lies inside the polygon by the odd-even rule.
bool InPolygon(const std::vector<Point>& polygon, Point p) {
    bool inside = false;
    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const Point a = polygon[i];
        const Point b = polygon[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y))
            inside = !inside;
    }
    return inside;
}

QPolygonF ToPolygon(const std::vector<Point>& points) {
    QPolygonF polygon;
    for (const Point& p : points)
        polygon << QPointF(p.x, p.y);
    return polygon;
}

QImage Draw(const QSize& size, double scale, const std::function<void(CurveRaster&)>& draw) {
    CurveRaster raster((QSizeF(size) * scale).toSize(), scale);
    draw(raster);
    QImage image;
    raster.render(image);
    EXPECT_EQ(image.size(), (QSizeF(size) * scale).toSize());
    EXPECT_EQ(image.devicePixelRatio(), scale);
    return image;
}

constexpr int kSamples = 16; // per device pixel and direction, off the stroke edges of the cases

// Every case is drawn four pixels at a time and as widely as this processor can.
class CurveRaster4Or8 : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        EnsureWidgetsApplication();
        curve_raster::LimitToFourLanes(GetParam());
    }
    void TearDown() override { curve_raster::LimitToFourLanes(false); }
};
INSTANTIATE_TEST_SUITE_P(Lanes, CurveRaster4Or8, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "FourAtATime" : "Widest";
                         });

TEST_P(CurveRaster4Or8, StrokeCoversWhatLiesWithinHalfTheWidth) {
    const struct {
        const char* name;
        std::vector<Point> line;
        QSize size = {40, 24};
    } lines[] = {
        {"level", {{3, 10.5}, {37, 10.5}}},
        {"sloping", {{2, 4}, {38, 19}}},
        {"upright", {{20.5, 2}, {20.5, 22}}},
        // A jagged curve as the graph draws them: one point per column, the
        // first two sharing a column, with spikes up and down.
        {"jagged", {{1, 12}, {1, 14}, {2, 3}, {3, 20}, {4, 11}, {5, 11.5}, {6, 2}, {7, 22}, {8, 12}, {9, 9}}},
        {"sharp turn", {{5, 20}, {20, 4}, {35, 20}}},
        // Wide enough to be drawn in two halves side by side; the turn lies on their meeting.
        {"across the halves", {{2, 4}, {160, 19}, {318, 6}}, {320, 24}},
    };
    for (const auto& l : lines) {
        for (const double width : {1.0, 1.2, 2.0}) {
            for (const double scale : {1.0, 1.5, 2.0}) {
                SCOPED_TRACE(testing::Message() << l.name << ", width " << width << ", scale " << scale);
                const QImage image = Draw(l.size, scale, [&](CurveRaster& raster) {
                    raster.stroke(ToPolygon(l.line), width, Qt::white);
                });
                double drawn = 0.0;
                double ideal = 0.0;
                double worst = 0.0;
                for (int y = 0; y < image.height(); ++y) {
                    for (int x = 0; x < image.width(); ++x) {
                        // Only pixels near the line hold any of it.
                        const Point centre{(x + 0.5) / scale, (y + 0.5) / scale};
                        int inside = 0;
                        const bool near = Distance(l.line, centre) < width / 2.0 + 1.0 / scale;
                        for (int i = 0; near && i < kSamples; ++i)
                            for (int j = 0; j < kSamples; ++j)
                                inside += InStroke(
                                    l.line, width / 2.0,
                                    {(x + (i + 0.5) / kSamples) / scale, (y + (j + 0.5) / kSamples) / scale});
                        const double expected = double(inside) / (kSamples * kSamples);
                        const double coverage = qAlpha(image.pixel(x, y)) / 255.0;
                        drawn += coverage;
                        ideal += expected;
                        worst = std::max(worst, std::abs(coverage - expected));
                    }
                }
                // Coverage from the distance to the line differs from the
                // covered area by up to a quarter pixel on slanting edges, and
                // by up to a half where two edges pass through one pixel (the
                // narrow gap between two spikes); over the whole stroke the
                // two agree.
                EXPECT_LE(worst, 0.5);
                EXPECT_NEAR(drawn, ideal, 0.04 * ideal);
            }
        }
    }
}

TEST_P(CurveRaster4Or8, TranslucentStrokeCoversEachPixelOnce) {
    // Segments meeting at sharp turns overlap; the colour must not build up there.
    const std::vector<Point> zigzag = {{1, 2}, {3, 20}, {5, 2}, {7, 20}, {9, 2}, {11, 11}, {12, 11}};
    for (const double scale : {1.0, 2.0}) {
        const QImage image = Draw(QSize(14, 24), scale, [&](CurveRaster& raster) {
            raster.stroke(ToPolygon(zigzag), 2.0, QColor(255, 128, 0, 128));
        });
        int maxAlpha = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                maxAlpha = std::max(maxAlpha, qAlpha(image.pixel(x, y)));
        EXPECT_EQ(maxAlpha, 128) << scale;
    }
}

TEST_P(CurveRaster4Or8, FillTakesEveryPixelWhoseCentreIsInside) {
    const struct {
        const char* name;
        std::vector<Point> polygon;
        QSize size = {32, 24};
    } polygons[] = {
        {"triangle", {{2, 2}, {30, 7}, {9, 21}}},
        // A filter curve closed against a baseline, crossing it.
        {"curve to baseline",
         {{1, 12.64}, {1, 5}, {5, 18}, {9, 3.3}, {14, 20}, {20, 12}, {26, 8}, {26, 12.64}}},
        {"star (odd-even)", {{16, 1}, {22, 21}, {4, 8}, {28, 8}, {10, 21}}},
        {"across the halves", {{3, 2}, {300, 9}, {150, 22}, {40, 15}}, {320, 24}},
    };
    for (const auto& p : polygons) {
        for (const double scale : {1.0, 1.5, 2.0}) {
            SCOPED_TRACE(testing::Message() << p.name << ", scale " << scale);
            const QColor color(40, 200, 90, 77);
            const QImage image =
                Draw(p.size, scale, [&](CurveRaster& raster) { raster.fill(ToPolygon(p.polygon), color); });
            const QRgb filled = qPremultiply(color.rgba());
            int wrong = 0;
            std::vector<Point> boundary = p.polygon;
            boundary.push_back(p.polygon.front());
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const Point centre{(x + 0.5) / scale, (y + 0.5) / scale};
                    if (Distance(boundary, centre) < 1e-9)
                        continue; // on an edge: either answer is right
                    const bool inside = InPolygon(p.polygon, centre);
                    wrong += image.pixel(x, y) != (inside ? filled : 0u);
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST_P(CurveRaster4Or8, LaterDrawingGoesOverEarlierAndOffTheEdgeIsCut) {
    const QImage image = Draw(QSize(20, 10), 1.0, [](CurveRaster& raster) {
        raster.fill(ToPolygon({{-5, -5}, {25, -5}, {25, 15}, {-5, 15}}), QColor(0, 0, 255));
        raster.stroke(ToPolygon({{-10, 4.5}, {30, 4.5}}), 1.0, QColor(255, 0, 0, 128));
        QImage over(3, 2, QImage::Format_ARGB32_Premultiplied);
        over.fill(QColor(0, 255, 0));
        raster.draw(over, QPoint(18, 4)); // two columns inside, one beyond the right edge
    });
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(5, 4), qRgb(128, 0, 127)); // red at half over blue
    EXPECT_EQ(image.pixel(19, 4), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(19, 6), qRgb(0, 0, 255));
}

TEST_P(CurveRaster4Or8, NothingForLinesWithoutLength) {
    const QImage image = Draw(QSize(10, 10), 1.0, [](CurveRaster& raster) {
        raster.stroke(QPolygonF{QPointF(1, 0)}, 2.0, Qt::white); // a start and no segment
        raster.stroke(QPolygonF{QPointF(5, 5), QPointF(5, 5)}, 2.0, Qt::white);
        raster.stroke(QPolygonF{QPointF(0, std::numeric_limits<double>::quiet_NaN()), QPointF(5, 5)}, 2.0,
                      Qt::white);
        raster.fill(QPolygonF{QPointF(1, 1), QPointF(8, 8)}, Qt::white);
    });
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(image.pixel(x, y), 0u) << x << ", " << y;
}

} // namespace
