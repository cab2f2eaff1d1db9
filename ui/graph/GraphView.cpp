/*
 * Keeps one entry per graphed channel: its name, colour, a response path for each of its
 * measurements and the filter paths of its newest measurement. Every change clears mPictureCurrent
 * and schedules a repaint. The paint event then rebuilds the cached device-pixel picture through
 * CurveRaster only when it is stale or the size or ratio changed. In that picture, each entry's
 * curves and then its legend strip are listed in order, so later entries cover earlier ones.
 */
#include "ui/graph/GraphView.h"

#include "audio/MacChannel.h"
#include "control/MacMeasurement.h"
#include "ui/graph/CurveRaster.h"
#include "ui/graph/SecondCore.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>
#include <thread>

namespace {

constexpr qreal kGhostAlpha = 0.5;
constexpr qreal kGhostWidth = 1.0;
constexpr qreal kNewestWidth = 2.0;
constexpr qreal kNewestWidthBesideFilter = 1.2;
constexpr qreal kFilterWidth = 2.0;
constexpr qreal kFillAlpha = 0.3;
constexpr qreal kLegendSquareAlpha = 0.6;
constexpr qreal kLegendSquareWidth = 2.0;
constexpr qreal kLegendHeight = 24.0; // a legend line's square and name, from its top

QColor WithAlpha(QColor color, qreal alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

// The points of a path of straight segments.
QPolygonF Points(const QPainterPath& path) {
    QPolygonF points;
    points.reserve(path.elementCount());
    for (int i = 0; i < path.elementCount(); ++i)
        points.append(QPointF(path.elementAt(i)));
    return points;
}

// A path that draws nothing: a starting point, no segments.
QPainterPath EmptyPath() {
    QPainterPath path;
    path.moveTo(1.0, 0.0);
    return path;
}

} // namespace

GraphView::GraphView(QWidget* parent) : QWidget(parent) {
    // The raster picture starts transparent, so wherever no curve is drawn the parent's grid shows
    // through.
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

void GraphView::updateWithChannels(const std::vector<MacChannel*>& channels) {
    std::vector<EntrySource> sources;
    for (MacChannel* channel : channels) {
        // Only visible channels whose current measurement is complete are graphed; any others are
        // dropped from the rebuilt list.
        if (!channel || !channel->visible())
            continue;
        const MacMeasurement* current = channel->currentMeasurement();
        if (current && current->isMeasurementComplete())
            sources.push_back(sourceOf(channel));
    }
    // Each measurement makes its own curves: the two halves of the channels
    // are made side by side.
    const GraphParams params = getGraphParams();
    std::vector<GraphEntry> entries(sources.size());
    const auto make = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            entries[i] = makeEntry(sources[i], params);
    };
    // The first half takes the extra source when the count is odd: five sources split as 0 to 2
    // here and 3 to 4 on the second thread. Each thread writes only its own slots of entries.
    const size_t half = (sources.size() + 1) / 2;
    if (sources.size() < 2 || !HasSecondCore()) {
        make(0, sources.size());
    } else {
        std::thread second([&] { make(half, sources.size()); });
        make(0, half);
        second.join();
    }
    // The entries are replaced as a whole, so hidden or incomplete channels left over from an
    // earlier call disappear.
    mGraphs = std::move(entries);
    changed();
}

// Unlike updateWithChannels, this appends without checking visibility or completeness.
void GraphView::addChannel(MacChannel* channel) {
    mGraphs.push_back(makeEntry(sourceOf(channel), getGraphParams()));
    changed();
}

void GraphView::addEntry(const QString& name, QColor color,
                         const std::vector<MacMeasurement*>& measurements) {
    mGraphs.push_back(makeEntry({name, color, measurements}, getGraphParams()));
    changed();
}

GraphView::EntrySource GraphView::sourceOf(MacChannel* channel) {
    std::vector<MacMeasurement*> measurements;
    for (const auto& measurement : channel->measurements())
        measurements.push_back(measurement.get());
    // A channel without a colour yet is drawn in the last colour of the pool's order.
    const QColor color = QColor::fromRgba(channel->color().value_or(0xFF999999u));
    return {QString::fromStdString(channel->name()), color, std::move(measurements)};
}

GraphView::GraphEntry GraphView::makeEntry(const EntrySource& source, const GraphParams& params) {
    GraphEntry entry;
    // Response paths keep the measurements' order, so the last one is the newest, which
    // drawPicture draws full-width while the earlier ones are drawn as ghosts.
    for (MacMeasurement* measurement : source.measurements)
        entry.apfrGraphs.push_back(apfrGraph(measurement, params));
    entry.name = source.name;
    // With no measurements the filter paths stay default-constructed and empty, which also stroke
    // nothing.
    if (!source.measurements.empty())
        std::tie(entry.lineFilterGraph, entry.fillFilterGraph) =
            filterGraphs(source.measurements.back(), params);
    entry.color = source.color;
    return entry;
}

void GraphView::reset() {
    mGraphs.clear();
    changed();
}

void GraphView::changed() {
    mPictureCurrent = false;
    update();
}

void GraphView::setShowAPFRs(bool show) {
    mShowAPFRs = show;
    changed();
}

void GraphView::setShowFilters(bool show) {
    mShowFilters = show;
    changed();
}

void GraphView::setShowGhosts(bool show) {
    mShowGhosts = show;
    changed();
}

void GraphView::setShowFills(bool show) {
    mShowFills = show;
    changed();
}

// Computed from the widget's current size, so paths made before a resize keep the old scaling
// until they are rebuilt.
GraphParams GraphView::getGraphParams() const {
    const QRect bounds = rect();
    GraphParams params;
    params.originX = float(bounds.y());
    params.originY = float(bounds.x());
    params.width = float(bounds.width());
    params.height = float(bounds.height());
    params.pixelsPerDecade = params.width / (std::log10(32000.0f) - std::log10(18.0f));
    params.pixelsPerDb = params.height / 24.0f;
    params.logFrequencyLeft = std::log10(18.0f);
    params.levelTop = 12.0f;
    return params;
}

QPainterPath GraphView::getAPFRGraphForMeasurement(MacMeasurement* measurement) const {
    return apfrGraph(measurement, getGraphParams());
}

std::pair<QPainterPath, QPainterPath>
GraphView::getFilterGraphsForMeasurement(MacMeasurement* measurement) const {
    return filterGraphs(measurement, getGraphParams());
}

QPainterPath GraphView::apfrGraph(MacMeasurement* measurement, const GraphParams& params) {
    const float* values = measurement ? measurement->getLogAPFRGraph(params) : nullptr;
    if (!values)
        return EmptyPath();
    return createNewAPFRGraph(values, measurement->getLogAPFRGraphLength());
}

std::pair<QPainterPath, QPainterPath> GraphView::filterGraphs(MacMeasurement* measurement,
                                                              const GraphParams& params) {
    const float* values = measurement ? measurement->getLogMPFGraph(params) : nullptr;
    if (!values)
        return {EmptyPath(), EmptyPath()};
    return createNewFilterGraphs(values, measurement->getLogMPFGraphLength());
}

QPainterPath GraphView::createNewAPFRGraph(const float* values, uint32_t count) {
    if (!values || count == 0)
        return EmptyPath();
    QPainterPath path;
    // Path x is the value's index, one point per pixel column.
    path.moveTo(1.0, values[0]);
    for (uint32_t i = 1; i < count; ++i)
        path.lineTo(i, values[i]);
    return path;
}

std::pair<QPainterPath, QPainterPath> GraphView::createNewFilterGraphs(const float* values, uint32_t count) {
    if (!values || count == 0)
        return {EmptyPath(), EmptyPath()};
    // The fill runs from the baseline, along the curve and back down to the baseline at the last
    // column, so under the odd-even rule it covers the area between the curve and the baseline.
    QPainterPath fill;
    fill.moveTo(1.0, kFillBaseline);
    for (uint32_t i = 1; i < count; ++i)
        fill.lineTo(i, values[i]);
    fill.lineTo(count - 1, kFillBaseline);
    fill.closeSubpath();
    return {createNewAPFRGraph(values, count), fill};
}

QFont GraphView::legendFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(10);
    return font;
}

void GraphView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const qreal scale = painter.deviceTransform().m11();
    const QSize deviceSize(int(std::ceil(width() * scale)), int(std::ceil(height() * scale)));
    // After drawPicture, render() has sized the picture to deviceSize and set its ratio to scale,
    // so this test fails until the next change, resize or ratio switch. For example, a width of
    // 906 at scale 1.25 needs 1133 device columns.
    if (!mPictureCurrent || mPicture.size() != deviceSize || mPicture.devicePixelRatio() != scale)
        drawPicture(deviceSize, scale);
    painter.drawImage(QPointF(0.0, 0.0), mPicture);
}

void GraphView::drawPicture(const QSize& deviceSize, qreal scale) {
    CurveRaster raster(deviceSize, scale);
    for (size_t i = 0; i < mGraphs.size(); ++i) {
        const GraphEntry& entry = mGraphs[i];
        const QColor opaque = WithAlpha(entry.color, 1.0);
        // Ghosts are every measurement but the newest, and they appear only when responses are
        // shown as well.
        if (mShowGhosts && mShowAPFRs) {
            for (size_t k = 0; k + 1 < entry.apfrGraphs.size(); ++k)
                raster.stroke(Points(entry.apfrGraphs[k]), kGhostWidth, WithAlpha(opaque, kGhostAlpha));
        }
        if (mShowAPFRs && !entry.apfrGraphs.empty())
            raster.stroke(Points(entry.apfrGraphs.back()),
                          mShowFilters ? kNewestWidthBesideFilter : kNewestWidth, opaque);
        if (mShowFilters) {
            raster.stroke(Points(entry.lineFilterGraph), kFilterWidth, opaque);
            if (mShowFills) // its edge along the curve lies under the filter line: no antialiasing
                raster.fill(Points(entry.fillFilterGraph), WithAlpha(opaque, kFillAlpha));
        }
        drawLegend(raster, int(i), entry.name, opaque, scale);
    }
    raster.render(mPicture);
    mPictureCurrent = true;
}

void GraphView::drawLegend(CurveRaster& raster, int i, const QString& name, const QColor& color,
                           qreal scale) const {
    // Drawn by Qt on a strip as wide as the name, laid over the curves below.
    const QFont font = legendFont();
    // deviceTop is floored so the strip starts on a whole device row. The painter is shifted up by
    // that much in logical units, so the square and text can use the view's own coordinates; for a
    // top of 15 at scale 1.5 the strip starts at device row 22.
    const qreal top = qreal(kLegendPitch) * qreal(i);
    const qreal deviceTop = std::floor(top * scale);
    // The strip is 24 units plus the name's advance, capped at the view's width.
    const qreal stripWidth = std::min<qreal>(width(), 24.0 + QFontMetricsF(font).horizontalAdvance(name));
    QImage strip(QSize(int(std::ceil(stripWidth * scale)), int(std::ceil(kLegendHeight * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    strip.setDevicePixelRatio(scale);
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.translate(0.0, -deviceTop / scale);
    const QRectF square(5.0, top + 4.0, 10.0, 10.0);
    QPen squarePen(color, kLegendSquareWidth);
    squarePen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(squarePen);
    painter.drawRect(square);
    // The translucent fill is painted over the square's outline and covers the inner half of the
    // pen.
    painter.fillRect(square, WithAlpha(color, kLegendSquareAlpha));
    painter.setPen(color);
    painter.setFont(font);
    painter.drawText(QRectF(20.0, top + 3.0, width() - 20.0, kLegendPitch), Qt::AlignLeft | Qt::AlignTop,
                     name);
    painter.end();
    // The strip is listed after this entry's curves and before the next entry's, so it covers only
    // the curves drawn before it.
    raster.draw(strip, QPoint(0, int(deviceTop)));
}
