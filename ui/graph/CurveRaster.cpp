#include "ui/graph/CurveRaster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <thread>
#include <type_traits>
#include <utility>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

// Four pixels, or four values of one per pixel, in one vector register.
using Pixels = uint32_t __attribute__((vector_size(16)));
using Ints = int32_t __attribute__((vector_size(16)));
using Floats = float __attribute__((vector_size(16)));
using Lanes = uint16_t __attribute__((vector_size(16))); // two 8-bit channels of each pixel, widened

constexpr float kFar = std::numeric_limits<float>::max();
constexpr Floats kLane = {0.0f, 1.0f, 2.0f, 3.0f};
constexpr Ints kLaneIndex = {0, 1, 2, 3};

template <typename V> V Load(const void* from) {
    V v;
    std::memcpy(&v, from, sizeof v);
    return v;
}
template <typename V> void Store(void* to, const V& v) {
    std::memcpy(to, &v, sizeof v);
}

Floats Select(Ints mask, Floats yes, Floats no) {
    return Floats((Ints(yes) & mask) | (Ints(no) & ~mask));
}
// Written as comparisons the compiler turns into single min and max instructions.
Floats Min(Floats a, Floats b) {
    return a < b ? a : b;
}
Floats Max(Floats a, Floats b) {
    return a > b ? a : b;
}
Floats Abs(Floats a) {
    return Floats(Ints(a) & 0x7fffffff);
}
Floats Sqrt(Floats a) {
#if defined(__SSE__)
    return Floats(_mm_sqrt_ps(__m128(a)));
#else
    return Floats{std::sqrt(a[0]), std::sqrt(a[1]), std::sqrt(a[2]), std::sqrt(a[3])};
#endif
}

// Each channel (held in a 16-bit lane) times a / 255, rounded.
Lanes Scale(Lanes x, Lanes a) {
    const Lanes t = x * a + 128;
    return (t + (t >> 8)) >> 8;
}

// Premultiplied sources at a coverage (0 to 255 per pixel) over four
// premultiplied pixels. No channel can pass 255: a source channel is at most
// its alpha, and what it leaves of the pixel is at most 255 less that alpha.
[[gnu::always_inline]] inline Pixels Over(Pixels pixels, Pixels sources, Pixels coverage) {
    const Lanes cover = Lanes(coverage | (coverage << 16));
    const Lanes sourceRB = Scale(Lanes(sources & 0x00ff00ffu), cover);
    const Lanes sourceAG = Scale(Lanes((sources >> 8) & 0x00ff00ffu), cover);
    const Pixels left = 255u - (Pixels(sourceAG) >> 16);
    const Lanes keep = Lanes(left | (left << 16));
    const Lanes rb = sourceRB + Scale(Lanes(pixels & 0x00ff00ffu), keep);
    const Lanes ag = sourceAG + Scale(Lanes((pixels >> 8) & 0x00ff00ffu), keep);
    return Pixels(rb) | (Pixels(ag) << 8);
}

// v rounded down or up, kept within [low, high] before it becomes an int
// (and without a call to the maths library: this runs for every column).
int FloorWithin(float v, int low, int high) {
    return int(std::clamp(v, float(low), float(high)) - float(low - 1)) + low - 1;
}
int CeilWithin(float v, int low, int high) {
    return -FloorWithin(-v, -high, -low);
}

// Coverage 255 on the rows from top up to, not including, bottom of the four from row r.
Pixels RowsWithin(int r, int top, int bottom) {
    const Ints rows = r + kLaneIndex;
    return Pixels((rows >= top) & (rows < bottom) & 255);
}

constexpr int kStripWidth = 32;     // columns drawn at a time: 80 kB at twice 317 rows
constexpr int kThreadedWidth = 256; // device pixels from which two threads draw

} // namespace

CurveRaster::CurveRaster(const QSize& deviceSize, double scale)
    : mScale(scale), mWidth(std::max(0, deviceSize.width())), mHeight(std::max(0, deviceSize.height())),
      mPitch((mHeight + 3) / 4 * 4) {}

void CurveRaster::stroke(const QPolygonF& line, double width, const QColor& color) {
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
    Stroke stroke;
    stroke.color = qPremultiply(color.rgba());
    stroke.half = float(width * mScale / 2.0);
    const float reach = stroke.half + 0.5f; // pixels whose centres lie farther off get nothing
    stroke.pieces.reserve(2 * size_t(last - first + 1));
    for (int k = first; k <= last; ++k) {
        const QPointF a = line[k - 1] * mScale;
        const QPointF b = line[k] * mScale;
        const float length = float(std::hypot(b.x() - a.x(), b.y() - a.y()));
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
        if (k < last) {
            Piece disc;
            disc.x = float(b.x());
            disc.y = float(b.y());
            disc.from = CeilWithin(disc.x - reach - 0.5f, 0, mWidth);
            disc.to = FloorWithin(disc.x + reach - 0.5f, -1, mWidth - 1);
            disc.top = CeilWithin(disc.y - reach - 0.5f, 0, mHeight);
            disc.bottom = FloorWithin(disc.y + reach - 0.5f, -1, mHeight - 1);
            stroke.pieces.push_back(disc);
        }
    }
    const auto byColumn = [](const Piece& p, const Piece& q) { return p.from < q.from; };
    if (!std::is_sorted(stroke.pieces.begin(), stroke.pieces.end(), byColumn))
        std::stable_sort(stroke.pieces.begin(), stroke.pieces.end(), byColumn);
    mItems.emplace_back(std::move(stroke));
}

void CurveRaster::fill(const QPolygonF& polygon, const QColor& color) {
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
    Fill fill;
    fill.color = qPremultiply(color.rgba());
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
    mItems.emplace_back(std::move(fill));
}

void CurveRaster::draw(const QImage& image, const QPoint& at) {
    mItems.emplace_back(Overlay{image.convertToFormat(QImage::Format_ARGB32_Premultiplied), at});
}

void CurveRaster::render(QImage& target) {
    if (target.size() != QSize(mWidth, mHeight) || target.format() != QImage::Format_ARGB32_Premultiplied)
        target = QImage(mWidth, mHeight, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(mScale);
    // The right half on a second thread, split at a strip's edge, when the
    // picture is big enough to be worth one.
    const int half = (mWidth / 2 + kStripWidth - 1) / kStripWidth * kStripWidth;
    if (mWidth < kThreadedWidth || std::thread::hardware_concurrency() < 2) {
        renderColumns(0, mWidth, target);
        return;
    }
    std::thread right([&] { renderColumns(half, mWidth, target); });
    renderColumns(0, half, target);
    right.join();
}

void CurveRaster::renderColumns(int from, int to, QImage& target) const {
    Strip strip;
    strip.pixels.assign(size_t(kStripWidth) * size_t(mPitch), 0u);
    strip.coverage.assign(size_t(mPitch), 0.0f);
    strip.cursors.resize(mItems.size());
    for (size_t i = 0; i < mItems.size(); ++i) {
        // A fill starts at the first crossing of its first column; a stroke
        // finds the pieces that reach into the run as it draws its first column.
        if (const auto* fill = std::get_if<Fill>(&mItems[i]))
            strip.cursors[i].next =
                size_t(std::lower_bound(fill->crossings.begin(), fill->crossings.end(), from,
                                        [](const auto& crossing, int c) { return crossing.first < c; }) -
                       fill->crossings.begin());
    }
    uchar* bits = target.bits();
    const qsizetype bytesPerLine = target.bytesPerLine();
    for (strip.start = from; strip.start < to; strip.start += kStripWidth) {
        const int stripEnd = std::min(to, strip.start + kStripWidth); // past the last column
        std::fill(strip.pixels.begin(), strip.pixels.end(), 0u);
        for (size_t i = 0; i < mItems.size(); ++i)
            std::visit(
                [&](const auto& what) { drawStrip(strip, what, strip.cursors[i], strip.start, stripEnd); },
                mItems[i]);
        // Turned round into the target's rows, four at a time.
        const int columns = stripEnd - strip.start;
        for (int r = 0; r < mHeight; r += 4) {
            uint32_t* lines[4];
            for (int lane = 0; lane < 4; ++lane)
                lines[lane] = reinterpret_cast<uint32_t*>(bits + qsizetype(std::min(r + lane, mHeight - 1)) *
                                                                     bytesPerLine) +
                              strip.start;
            for (int i = 0; i < columns; ++i) {
                const Pixels four = Load<Pixels>(&strip.pixels[size_t(i) * size_t(mPitch) + size_t(r)]);
                // The rows past the last land on the last and are then written over by it.
                lines[3][i] = four[3];
                lines[2][i] = four[2];
                lines[1][i] = four[1];
                lines[0][i] = four[0];
            }
        }
    }
}

void CurveRaster::drawStrip(Strip& strip, const Stroke& stroke, Cursor& cursor, int from, int to) const {
    // A pixel is covered by how far its centre lies inside the edge of the
    // stroke, plus one half, up to one: coverage falls to nothing over one
    // device pixel.
    const float half = stroke.half;
    const float reach = half + 0.5f;
    const float reach2 = reach * reach;
    const float full2 = half > 0.5f ? (half - 0.5f) * (half - 0.5f) : -1.0f; // nearer is fully covered
    float* covered = strip.coverage.data();
    int top = mHeight;
    int bottom = -1;
    const auto band = [&](const Piece& p, int c) {
        // From the start to the centre (qx, qy) of a pixel in this column:
        // across = qx uy - qy ux off the line, along = qx ux + qy uy on it.
        // Both are linear in qy = row + 1/2 - y; the rows wanted are those
        // less than reach across and within the segment along.
        const float qx = float(c) + 0.5f - p.x;
        float low = -kFar;
        float high = kFar;
        if (p.ux != 0.0f) {
            const float l = (qx * p.uy - reach) * p.inverseX;
            const float h = (qx * p.uy + reach) * p.inverseX;
            low = std::min(l, h);
            high = std::max(l, h);
        } else if (std::abs(qx * p.uy) >= reach) {
            return;
        }
        if (p.uy != 0.0f) {
            const float l = (-p.before - qx * p.ux) * p.inverseY;
            const float h = (p.length + p.after - qx * p.ux) * p.inverseY;
            low = std::max(low, std::min(l, h));
            high = std::min(high, std::max(l, h));
        } else if (qx * p.ux <= -p.before || qx * p.ux >= p.length + p.after) {
            return;
        }
        const int first = FloorWithin(low + p.y - 0.5f, -1, mHeight) + 1;
        const int last = CeilWithin(high + p.y - 0.5f, 0, mHeight) - 1;
        if (first > last)
            return;
        const float across0 = qx * p.uy - (0.5f - p.y) * p.ux; // at row 0
        const float along0 = qx * p.ux + (0.5f - p.y) * p.uy;
        const float fadeIn = p.before > 0.0f ? p.before : kFar;
        const float fadeOut = p.after > 0.0f ? p.length + p.after : kFar;
        const auto rows = [&](auto fades) {
            for (int r = first & ~3; r <= last; r += 4) {
                const Floats row = float(r) + kLane;
                const Floats across = across0 - row * p.ux;
                const Floats along = along0 + row * p.uy;
                Floats cover = Min(reach - Abs(across), Floats{} + 1.0f);
                if constexpr (fades)
                    cover = Min(cover, Min(along + fadeIn, fadeOut - along));
                cover = Select((along >= -p.before) & (along <= p.length + p.after), cover, Floats{});
                Store(covered + r, Max(Load<Floats>(covered + r), cover));
            }
        };
        if (p.before > 0.0f || p.after > 0.0f) // a flat end: rows fade out past it
            rows(std::true_type{});
        else
            rows(std::false_type{});
        top = std::min(top, first);
        bottom = std::max(bottom, last);
    };
    const auto disc = [&](const Piece& p, int c) {
        const float dx = float(c) + 0.5f - p.x;
        if (dx * dx >= reach2 || p.top > p.bottom)
            return;
        // Rows of the four beyond the disc's lie farther off than it reaches.
        for (int r = p.top & ~3; r <= p.bottom; r += 4) {
            const Floats dy = float(r) + 0.5f - p.y + kLane;
            const Floats d2 = dx * dx + dy * dy;
            const Floats cover = Select(d2 <= full2, Floats{} + 1.0f, reach - Sqrt(d2));
            Store(covered + r, Max(Load<Floats>(covered + r), Select(d2 < reach2, cover, Floats{})));
        }
        top = std::min(top, p.top);
        bottom = std::max(bottom, p.bottom);
    };

    // Column by column, the pieces that reach it add their coverage, which
    // is then laid over the column's pixels.
    const Pixels source = Pixels{} + stroke.color;
    const std::vector<Piece>& pieces = stroke.pieces;
    for (int c = from; c < to; ++c) {
        if (cursor.active.empty()) { // on to where the next piece begins
            if (cursor.next == pieces.size())
                return;
            c = std::max(c, pieces[cursor.next].from);
            if (c >= to)
                return;
        }
        while (cursor.next < pieces.size() && pieces[cursor.next].from <= c)
            cursor.active.push_back(cursor.next++);
        std::erase_if(cursor.active, [&](size_t i) { return pieces[i].to < c; });
        for (const size_t i : cursor.active)
            pieces[i].length > 0.0f ? band(pieces[i], c) : disc(pieces[i], c);
        if (top > bottom)
            continue;
        uint32_t* pixels = strip.column(c, mPitch);
        for (int r = top & ~3; r <= bottom; r += 4) {
            const Pixels cover =
                Pixels(__builtin_convertvector(Load<Floats>(covered + r) * 255.0f + 0.5f, Ints));
            Store(covered + r, Floats{});
            Store(pixels + r, Over(Load<Pixels>(pixels + r), source, cover));
        }
        top = mHeight;
        bottom = -1;
    }
}

void CurveRaster::drawStrip(Strip& strip, const Fill& fill, Cursor& cursor, int, int to) const {
    // Each column is inside between its first and second crossing, its third
    // and fourth, and so on; a closed polygon crosses every column evenly often.
    const Pixels source = Pixels{} + fill.color;
    const auto& crossings = fill.crossings;
    size_t& i = cursor.next;
    while (i + 1 < crossings.size() && crossings[i].first < to) {
        const auto [c, from] = crossings[i];
        const auto [next, until] = crossings[i + 1];
        if (next != c) { // not for a closed polygon; pair afresh from the next column
            ++i;
            continue;
        }
        const int top = CeilWithin(from - 0.5f, 0, mHeight);
        const int bottom = CeilWithin(until - 0.5f, 0, mHeight); // past the last
        uint32_t* pixels = strip.column(c, mPitch);
        for (int r = top & ~3; r < bottom; r += 4)
            Store(pixels + r, Over(Load<Pixels>(pixels + r), source, RowsWithin(r, top, bottom)));
        i += 2;
    }
}

void CurveRaster::drawStrip(Strip& strip, const Overlay& overlay, Cursor&, int from, int to) const {
    const QImage& image = overlay.image;
    const QPoint at = overlay.at;
    const int top = std::max(0, at.y());
    const int bottom = std::min(mHeight, at.y() + image.height()); // past the last
    for (int c = std::max(from, at.x()); c < std::min(to, at.x() + image.width()); ++c) {
        uint32_t* pixels = strip.column(c, mPitch);
        for (int r = top & ~3; r < bottom; r += 4) {
            Pixels sources{};
            for (int lane = 0; lane < 4; ++lane) {
                if (r + lane >= top && r + lane < bottom)
                    sources[lane] =
                        reinterpret_cast<const uint32_t*>(image.constScanLine(r + lane - at.y()))[c - at.x()];
            }
            Store(pixels + r, Over(Load<Pixels>(pixels + r), sources, Pixels{} + 255u));
        }
    }
}
