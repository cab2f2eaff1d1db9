#pragma once

#include "ui/graph/CurveRasterItems.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPolygonF>
#include <QSize>
#include <cstdint>
#include <vector>

// A picture of antialiased lines, plain fills and laid-over images, in
// device-independent coordinates: first everything is listed, in drawing
// order, then render() draws it. The graph's curves are jagged, one point per
// pixel column and often tens of pixels up and down between neighbours; Qt's
// raster engine strokes such a curve segment by segment and hands every few
// hundred spans to a thread pool, so that a full graph took several frames.
// Here the picture is drawn a strip of columns at a time, every curve in
// turn, so that the strip stays in the processor's cache, and its pixels are
// kept column by column, as the curves run, and blended four or eight at a
// time. A wide picture's two halves are drawn on two threads.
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
    void prepare(curve_raster::Stroke& stroke) const;
    void prepare(curve_raster::Fill& fill) const;
    void prepare(curve_raster::Overlay& overlay) const;

    double mScale;                          // device pixels per unit
    int mWidth;                             // in device pixels
    int mHeight;                            // in device pixels
    std::vector<curve_raster::Item> mItems; // in drawing order
};
