#include "ui/graph/CurveRaster.h"
#include "ui/graph/SecondCore.h"

#include <algorithm>
#include <barrier>
#include <cmath>
#include <numeric>
#include <optional>
#include <thread>
#include <utility>

using curve_raster::CeilWithin;
using curve_raster::FloorWithin;
using curve_raster::Piece;

namespace {

constexpr int kThreadedWidth = 256; // device pixels from which two threads draw
constexpr int kSplitAlignment = 32; // columns: the halves meet on a cache line of every row

} // namespace

CurveRaster::CurveRaster(const QSize& deviceSize, double scale)
    : mScale(scale), mWidth(std::max(0, deviceSize.width())), mHeight(std::max(0, deviceSize.height())) {}

void CurveRaster::stroke(const QPolygonF& line, double width, const QColor& color) {
    curve_raster::Stroke stroke;
    stroke.line = line;
    stroke.width = width;
    stroke.color = qPremultiply(color.rgba());
    mItems.emplace_back(std::move(stroke));
}

void CurveRaster::fill(const QPolygonF& polygon, const QColor& color) {
    curve_raster::Fill fill;
    fill.polygon = polygon;
    fill.color = qPremultiply(color.rgba());
    mItems.emplace_back(std::move(fill));
}

void CurveRaster::prepare(curve_raster::Stroke& stroke) const {
    const QPolygonF& line = stroke.line;
    const double width = stroke.width;
    // The ends are those of the first and the last segment that has a length.
    int first = 1;
    while (first < line.size() && line[first] == line[first - 1])
        ++first;
    int last = int(line.size()) - 1;
    while (last > first && line[last] == line[last - 1])
        --last;
    if (first >= line.size() || width <= 0.0)
        return;

    // The stroke is every point within half the width of a segment: a band
    // along each segment and a disc round each join.
    stroke.half = float(width * mScale / 2.0);
    const float reach = stroke.half + 0.5f; // pixels whose centres lie farther off get nothing
    stroke.pieces.clear();
    stroke.pieces.reserve(2 * size_t(last - first + 1));
    // A join's disc is listed after the band that follows it: on a line that
    // runs to the right, the pieces then come in order of their first columns.
    std::optional<Piece> join;
    for (int k = first; k <= last; ++k) {
        const QPointF a = line[k - 1] * mScale;
        const QPointF b = line[k] * mScale;
        const double dx = b.x() - a.x();
        const double dy = b.y() - a.y();
        // (The squares overflow only for lines far off any picture, which are left out below.)
        const float length = float(std::sqrt(dx * dx + dy * dy));
        if (length == 0.0f || !std::isfinite(length))
            continue;
        Piece band;
        band.from = FloorWithin(float(std::min(a.x(), b.x())) - reach, 0, mWidth);
        band.to = CeilWithin(float(std::max(a.x(), b.x())) + reach, -1, mWidth - 1);
        band.x = float(a.x());
        band.y = float(a.y());
        band.ux = float(b.x() - a.x()) / length;
        band.uy = float(b.y() - a.y()) / length;
        band.inverseX = band.ux == 0.0f ? 0.0f : 1.0f / band.ux;
        band.inverseY = band.uy == 0.0f ? 0.0f : 1.0f / band.uy;
        band.length = length;
        // A flat end fades out over the pixel either side of it; at a join
        // the band stops sharp where the join's disc takes over.
        band.before = k == first ? 0.5f : 0.0f;
        band.after = k == last ? 0.5f : 0.0f;
        stroke.pieces.push_back(band);
        if (join)
            stroke.pieces.push_back(*std::exchange(join, std::nullopt));
        if (k < last) {
            Piece disc;
            disc.x = float(b.x());
            disc.y = float(b.y());
            disc.from = CeilWithin(disc.x - reach - 0.5f, 0, mWidth);
            disc.to = FloorWithin(disc.x + reach - 0.5f, -1, mWidth - 1);
            disc.top = CeilWithin(disc.y - reach - 0.5f, 0, mHeight);
            disc.bottom = FloorWithin(disc.y + reach - 0.5f, -1, mHeight - 1);
            join = disc;
        }
    }
    if (join)
        stroke.pieces.push_back(*join);
    const auto byColumn = [](const Piece& p, const Piece& q) { return p.from < q.from; };
    if (!std::is_sorted(stroke.pieces.begin(), stroke.pieces.end(), byColumn))
        std::stable_sort(stroke.pieces.begin(), stroke.pieces.end(), byColumn);
}

void CurveRaster::prepare(curve_raster::Fill& fill) const {
    const QPolygonF& polygon = fill.polygon;
    // Where the edges cross the centre line of each pixel column. An edge
    // counts from its left end up to, not including, its right end, so that
    // a column through a corner meets one of the two edges there.
    std::vector<std::pair<int, float>> crossings; // (column, y), as the edges come
    for (qsizetype i = 0; i < polygon.size(); ++i) {
        QPointF a = polygon[i] * mScale;
        QPointF b = polygon[(i + 1) % polygon.size()] * mScale;
        if (a.x() == b.x() || !std::isfinite(a.x() + a.y() + b.x() + b.y()))
            continue;
        if (a.x() > b.x())
            std::swap(a, b);
        const int from = CeilWithin(float(a.x()) - 0.5f, 0, mWidth);
        const int to = CeilWithin(float(b.x()) - 0.5f, 0, mWidth); // past the last
        const double slope = (b.y() - a.y()) / (b.x() - a.x());
        for (int c = from; c < to; ++c)
            crossings.emplace_back(c, float(a.y() + (c + 0.5 - a.x()) * slope));
    }
    // By column (counted out: a curve's fill has a few crossings in each of
    // many columns), then down each column.
    std::vector<size_t> start(size_t(mWidth) + 1, 0);
    for (const auto& crossing : crossings)
        ++start[size_t(crossing.first) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    fill.crossings.resize(crossings.size());
    for (const auto& crossing : crossings)
        fill.crossings[start[size_t(crossing.first)]++] = crossing;
    for (size_t from = 0; from < fill.crossings.size();) {
        size_t to = from + 1;
        while (to < fill.crossings.size() && fill.crossings[to].first == fill.crossings[from].first)
            ++to;
        std::sort(fill.crossings.begin() + ptrdiff_t(from), fill.crossings.begin() + ptrdiff_t(to));
        from = to;
    }
}

void CurveRaster::prepare(curve_raster::Overlay&) const {}

void CurveRaster::draw(const QImage& image, const QPoint& at) {
    mItems.emplace_back(
        curve_raster::Overlay{image.convertToFormat(QImage::Format_ARGB32_Premultiplied), at});
}

void CurveRaster::render(QImage& target) {
    if (target.size() != QSize(mWidth, mHeight) || target.format() != QImage::Format_ARGB32_Premultiplied)
        target = QImage(mWidth, mHeight, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(mScale);
    const curve_raster::Target into{target.bits(), target.bytesPerLine(), mHeight};
    const auto prepareEvery = [&](size_t first, size_t step) {
        for (size_t i = first; i < mItems.size(); i += step)
            std::visit([&](auto& item) { prepare(item); }, mItems[i]);
    };
    if (mWidth < kThreadedWidth || !HasSecondCore()) {
        prepareEvery(0, 1);
        curve_raster::DrawColumns(mItems, 0, mWidth, into);
        return;
    }
    // Two threads make every other item ready, wait for each other, and
    // then draw the left and the right half.
    const int half = (mWidth / 2 + kSplitAlignment - 1) / kSplitAlignment * kSplitAlignment;
    std::barrier ready(2);
    std::thread right([&] {
        prepareEvery(1, 2);
        ready.arrive_and_wait();
        curve_raster::DrawColumns(mItems, half, mWidth, into);
    });
    prepareEvery(0, 2);
    ready.arrive_and_wait();
    curve_raster::DrawColumns(mItems, 0, half, into);
    right.join();
}
