#include "ui/graph/GraphView.h"

#include "audio/MacChannel.h"
#include "control/MacMeasurement.h"

#include <QFontDatabase>
#include <QPainter>
#include <cmath>

namespace {

constexpr qreal kGhostAlpha = 0.5;
constexpr qreal kGhostWidth = 1.0;
constexpr qreal kNewestWidth = 2.0;
constexpr qreal kNewestWidthBesideFilter = 1.2;
constexpr qreal kFilterWidth = 2.0;
constexpr qreal kFillAlpha = 0.3;
constexpr qreal kLegendSquareAlpha = 0.6;
constexpr qreal kLegendSquareWidth = 2.0;

QColor WithAlpha(QColor color, qreal alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

QPen CurvePen(const QColor& color, qreal alpha, qreal width) {
    QPen pen(WithAlpha(color, alpha), width);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

// The straight segments of a path.
std::vector<QLineF> Segments(const QPainterPath& path) {
    std::vector<QLineF> lines;
    lines.reserve(size_t(path.elementCount()));
    for (int i = 1; i < path.elementCount(); ++i) {
        const QPainterPath::Element end = path.elementAt(i);
        if (end.isLineTo())
            lines.emplace_back(QPointF(path.elementAt(i - 1)), QPointF(end));
    }
    return lines;
}

// A path stroked in an opaque colour, drawn as its separate segments with
// flat ends that meet at the points. Qt's raster engine strokes the one long
// outline of a jagged curve, or round joins, many times slower: a full
// redraw would take several frames. Flat ends keep the line's width exact
// along the curve; a sharp peak loses at most half the line width at its tip.
void StrokeOpaque(QPainter& painter, const QPainterPath& path, const QColor& color, qreal width) {
    const std::vector<QLineF> lines = Segments(path);
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    painter.drawLines(lines.data(), int(lines.size()));
}

// A translucent stroke. Lines no wider than a device pixel take Qt's fast
// path as they are; wider ones are drawn opaque into a layer that is laid
// over at the alpha, so that the segments' overlaps do not add up.
void StrokeTranslucent(QPainter& painter, const QPainterPath& path, const QColor& color, qreal alpha,
                       qreal width, QImage& layer, const QSize& size) {
    const qreal scale = painter.deviceTransform().m11();
    if (width * scale <= 1.0) {
        painter.strokePath(path, CurvePen(color, alpha, width));
        return;
    }
    if (layer.isNull()) {
        layer = QImage((QSizeF(size) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(scale);
    }
    layer.fill(Qt::transparent);
    {
        QPainter layerPainter(&layer);
        layerPainter.setRenderHint(QPainter::Antialiasing, true);
        StrokeOpaque(layerPainter, path, WithAlpha(color, 1.0), width);
    }
    painter.save();
    painter.setOpacity(alpha);
    painter.drawImage(QPointF(0.0, 0.0), layer);
    painter.restore();
}

// A path that draws nothing: a starting point, no segments.
QPainterPath EmptyPath() {
    QPainterPath path;
    path.moveTo(1.0, 0.0);
    return path;
}

} // namespace

GraphView::GraphView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

void GraphView::updateWithChannels(const std::vector<MacChannel*>& channels) {
    reset();
    for (MacChannel* channel : channels) {
        if (!channel || !channel->visible())
            continue;
        const MacMeasurement* current = channel->currentMeasurement();
        if (current && current->isMeasurementComplete())
            addChannel(channel);
    }
}

void GraphView::addChannel(MacChannel* channel) {
    std::vector<MacMeasurement*> measurements;
    for (const auto& measurement : channel->measurements())
        measurements.push_back(measurement.get());
    // A channel without a colour yet is drawn in the last colour of the pool's order.
    const QColor color = QColor::fromRgba(channel->color().value_or(0xFF999999u));
    addEntry(QString::fromStdString(channel->name()), color, measurements);
}

void GraphView::addEntry(const QString& name, QColor color,
                         const std::vector<MacMeasurement*>& measurements) {
    GraphEntry entry;
    for (MacMeasurement* measurement : measurements)
        entry.apfrGraphs.push_back(getAPFRGraphForMeasurement(measurement));
    entry.name = name;
    if (!measurements.empty())
        std::tie(entry.lineFilterGraph, entry.fillFilterGraph) =
            getFilterGraphsForMeasurement(measurements.back());
    entry.color = color;
    mGraphs.push_back(std::move(entry));
    update();
}

void GraphView::reset() {
    mGraphs.clear();
    update();
}

void GraphView::setShowAPFRs(bool show) {
    mShowAPFRs = show;
    update();
}

void GraphView::setShowFilters(bool show) {
    mShowFilters = show;
    update();
}

void GraphView::setShowGhosts(bool show) {
    mShowGhosts = show;
    update();
}

void GraphView::setShowFills(bool show) {
    mShowFills = show;
    update();
}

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
    const float* values = measurement ? measurement->getLogAPFRGraph(getGraphParams()) : nullptr;
    if (!values)
        return EmptyPath();
    return createNewAPFRGraph(values, measurement->getLogAPFRGraphLength());
}

std::pair<QPainterPath, QPainterPath>
GraphView::getFilterGraphsForMeasurement(MacMeasurement* measurement) const {
    const float* values = measurement ? measurement->getLogMPFGraph(getGraphParams()) : nullptr;
    if (!values)
        return {EmptyPath(), EmptyPath()};
    return createNewFilterGraphs(values, measurement->getLogMPFGraphLength());
}

QPainterPath GraphView::createNewAPFRGraph(const float* values, uint32_t count) {
    if (!values || count == 0)
        return EmptyPath();
    QPainterPath path;
    path.moveTo(1.0, values[0]);
    for (uint32_t i = 1; i < count; ++i)
        path.lineTo(i, values[i]);
    return path;
}

std::pair<QPainterPath, QPainterPath> GraphView::createNewFilterGraphs(const float* values, uint32_t count) {
    if (!values || count == 0)
        return {EmptyPath(), EmptyPath()};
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
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(legendFont());
    painter.setBrush(Qt::NoBrush);
    QImage layer; // for translucent strokes, made when one needs it
    for (size_t i = 0; i < mGraphs.size(); ++i) {
        const GraphEntry& entry = mGraphs[i];
        const QColor opaque = WithAlpha(entry.color, 1.0);
        if (mShowGhosts && mShowAPFRs) {
            for (size_t k = 0; k + 1 < entry.apfrGraphs.size(); ++k)
                StrokeTranslucent(painter, entry.apfrGraphs[k], opaque, kGhostAlpha, kGhostWidth, layer,
                                  size());
        }
        if (mShowAPFRs && !entry.apfrGraphs.empty())
            StrokeOpaque(painter, entry.apfrGraphs.back(), opaque,
                         mShowFilters ? kNewestWidthBesideFilter : kNewestWidth);
        if (mShowFilters) {
            StrokeOpaque(painter, entry.lineFilterGraph, opaque, kFilterWidth);
            if (mShowFills) {
                // Its edge along the curve lies under the filter line just
                // drawn in the same colour, so it needs no antialiasing,
                // which would cost a jagged curve several times as much.
                painter.setRenderHint(QPainter::Antialiasing, false);
                painter.fillPath(entry.fillFilterGraph, WithAlpha(opaque, kFillAlpha));
                painter.setRenderHint(QPainter::Antialiasing, true);
            }
        }

        const qreal top = qreal(kLegendPitch) * qreal(i);
        const QRectF square(5.0, top + 4.0, 10.0, 10.0);
        QPen squarePen(opaque, kLegendSquareWidth);
        squarePen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(squarePen);
        painter.drawRect(square);
        painter.fillRect(square, WithAlpha(opaque, kLegendSquareAlpha));
        painter.setPen(opaque);
        painter.drawText(QRectF(20.0, top + 3.0, width() - 20.0, kLegendPitch), Qt::AlignLeft | Qt::AlignTop,
                         entry.name);
    }
}
