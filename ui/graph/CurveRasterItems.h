#pragma once

#include <QImage>
#include <QPoint>
#include <QPolygonF>
#include <algorithm>
#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

// What a CurveRaster lists and how its columns are drawn: the drawing itself
// is built twice, for four and for eight pixels at a time, and the wider one
// is taken where the processor has it.
namespace curve_raster {

// What a stroke is made of: a band along a segment, or a disc round a join.
struct Piece {
    int from = 0;          // the first pixel column it reaches
    int to = -1;           // the last
    float x = 0.0f;        // the segment's start or the disc's centre, in device pixels
    float y = 0.0f;        //
    float ux = 0.0f;       // the segment's direction
    float uy = 0.0f;       //
    float inverseX = 0.0f; // 1 / ux, or 0 where ux is
    float inverseY = 0.0f; // 1 / uy, or 0 where uy is
    float length = 0.0f;   // the segment's length; 0 for a disc
    float before = 0.0f;   // how far the band reaches back past its start
    float after = 0.0f;    // and on past its end
    int top = 0;           // the first row a disc reaches
    int bottom = -1;       // the last
};
// A stroke and a fill are listed as given and made ready to draw (their
// pieces, their crossings) when the picture is drawn, on both threads.
struct Stroke {
    QPolygonF line;            // as given, in device-independent units
    double width = 0.0;        //
    std::vector<Piece> pieces; // by their first column
    uint32_t color = 0;        // premultiplied
    float half = 0.0f;         // half the width, in device pixels
};
struct Fill {
    QPolygonF polygon;                            // as given, in device-independent units
    std::vector<std::pair<int, float>> crossings; // (column, y) of the edges, in order
    uint32_t color = 0;                           // premultiplied
};
struct Overlay {
    QImage image; // ARGB32 premultiplied
    QPoint at;
};
using Item = std::variant<Stroke, Fill, Overlay>;

// The picture being drawn: premultiplied ARGB rows.
struct Target {
    uchar* bits = nullptr;
    qsizetype bytesPerLine = 0;
    int height = 0; // in device pixels
};

// The columns from up to (not including) to of every item, in order, on a
// transparent picture, written into the target's pixels of those columns.
void DrawColumns(const std::vector<Item>& items, int from, int to, const Target& target);
// Draws four pixels at a time even where the processor could do eight, so
// that tests check both on one machine.
void LimitToFourLanes(bool limit);

// v rounded down or up, kept within [low, high] before it becomes an int
// (and without a call to the maths library: this runs for every column).
inline int FloorWithin(float v, int low, int high) {
    return int(std::clamp(v, float(low), float(high)) - float(low - 1)) + low - 1;
}
inline int CeilWithin(float v, int low, int high) {
    return -FloorWithin(-v, -high, -low);
}

} // namespace curve_raster
