#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPolygonF>
#include <QSize>
#include <cstdint>
#include <variant>
#include <vector>

// A picture of antialiased lines, plain fills and laid-over images, in
// device-independent coordinates: first everything is listed, in drawing
// order, then render() draws it. The graph's curves are jagged, one point per
// pixel column and often tens of pixels up and down between neighbours; Qt's
// raster engine strokes such a curve segment by segment and hands every few
// hundred spans to a thread pool, so that a full graph took several frames.
// Here the picture is drawn a strip of columns at a time, every curve in
// turn, so that the strip stays in the processor's cache, and its pixels are
// kept column by column, as the curves run, and blended four at a time.
class CurveRaster {
public:
    // deviceSize in device pixels; scale is the device pixel ratio.
    CurveRaster(const QSize& deviceSize, double scale);

    // The polyline stroked `width` wide with round joins and flat ends,
    // antialiased by how far each pixel's centre lies from the line (a ramp
    // one device pixel wide). A translucent colour covers each pixel once,
    // however the segments overlap.
    void stroke(const QPolygonF& line, double width, const QColor& color);
    // The polygon filled by the odd-even rule without antialiasing: every
    // pixel whose centre lies inside.
    void fill(const QPolygonF& polygon, const QColor& color);
    // An image laid over the picture, its upper-left corner at a device pixel.
    void draw(const QImage& image, const QPoint& at);

    // Everything listed, in order, on a transparent picture, which replaces
    // the target's pixels: ARGB32 premultiplied at the device pixel ratio.
    void render(QImage& target);

private:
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
    struct Stroke {
        std::vector<Piece> pieces; // by their first column
        uint32_t color = 0;        // premultiplied
        float half = 0.0f;         // half the width, in device pixels
    };
    struct Fill {
        std::vector<std::pair<int, float>> crossings; // (column, y) of the edges, in order
        uint32_t color = 0;                           // premultiplied
    };
    struct Overlay {
        QImage image; // ARGB32 premultiplied
        QPoint at;
    };

    // Where one run of columns stands in an item.
    struct Cursor {
        size_t next = 0;            // the first piece or crossing not yet drawn
        std::vector<size_t> active; // the pieces of a stroke that reach the column being drawn
    };
    // What draws one run of columns, a strip at a time: the picture's two
    // halves are drawn side by side on two threads.
    struct Strip {
        int start = 0;                // the first column of the strip being drawn
        std::vector<uint32_t> pixels; // its premultiplied ARGB pixels, column by column
        std::vector<float> coverage;  // of a stroke in the column being drawn
        std::vector<Cursor> cursors;  // one for each item
        uint32_t* column(int c, int pitch) { return &pixels[size_t(c - start) * size_t(pitch)]; }
    };

    void renderColumns(int from, int to, QImage& target) const;
    void drawStrip(Strip& strip, const Stroke& stroke, Cursor& cursor, int from, int to) const;
    void drawStrip(Strip& strip, const Fill& fill, Cursor& cursor, int from, int to) const;
    void drawStrip(Strip& strip, const Overlay& overlay, Cursor& cursor, int from, int to) const;

    double mScale; // device pixels per unit
    int mWidth;    // in device pixels
    int mHeight;   // in device pixels
    int mPitch;    // pixels from one column to the next: the height rounded up to 4
    std::vector<std::variant<Stroke, Fill, Overlay>> mItems; // in drawing order
};
