/*
 * Paints the response graph's background, grid lines and axis labels in the container's
 * coordinates from GraphLayout, into whatever painter it is given. PaintGrid fills the container
 * and the plot area, then draws the frequency and level lines through Snap, then the 0 dB line and
 * the frame over them, then the labels in GridLabelFont. The device pixel ratio is read from the
 * painter's transform, so the same call serves a widget and an off-screen image.
 */
#include "ui/graph/GridPainter.h"

#include <QPainter>
#include <cmath>

namespace {

// Each line goes through GraphLayout::frequencyToX, the same mapping the curves use for that
// frequency.
constexpr double kLineHz[] = {20, 30, 40, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};

struct HzLabel {
    double hz;
    const char* text;
};
// Labels are a subset of the lines: 30 and 40 Hz get a line but no label.
constexpr HzLabel kHzLabels[] = {{20, "20"},   {50, "50"},   {100, "100"}, {200, "200"},   {500, "500"},
                                 {1000, "1k"}, {2000, "2k"}, {5000, "5k"}, {10000, "10k"}, {20000, "20k"}};
constexpr int kDbStep = 3;
constexpr double kLabelGap = 3.0; // between a label and the curves' area

// A one-pixel line's centre moved onto the middle of a device pixel (odd
// device widths) or a device pixel edge (even ones), so that it stays crisp.
double Snap(double x, double scale) {
    // Only a whole ratio is snapped; at 1.5 the test fails and x comes back unchanged, to be drawn
    // antialiased. Example: at scale 1 (odd), x = 10.3 gives floor(10.3) + 0.5 = 10.5; at scale 2
    // (even), x = 10.3 gives round(20.6) / 2 = 10.5. Ratios below 0.5 round to 0 and are not
    // snapped.
    const double deviceWidth = std::round(scale);
    if (deviceWidth < 1.0 || std::abs(scale - deviceWidth) > 1e-6)
        return x;
    const double device = x * scale;
    return (int(deviceWidth) % 2 ? std::floor(device) + 0.5 : std::round(device)) / scale;
}

} // namespace

QFont GridLabelFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(10);
    return font;
}

void PaintGrid(QPainter& painter, const GraphPalette& palette) {
    using L = GraphLayout;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // The horizontal scale from painter to device; Snap uses the same value for vertical lines and
    // horizontal ones.
    const double scale = painter.deviceTransform().m11();
    const double left = L::kGraphX;
    const double top = L::kGraphY;
    const double right = left + L::kGraphWidth;
    const double bottom = top + L::kGraphHeight;

    // The whole container is filled first and the plot area over it, so every line drawn
    // afterwards lies on top of both fills.
    painter.fillRect(QRectF(0, 0, L::kContainerWidth, L::kContainerHeight), palette.background);
    painter.fillRect(QRectF(left, top, L::kGraphWidth, L::kGraphHeight), palette.plotArea);

    QPen line(palette.gridLine, 1.0);
    // Flat caps end each line exactly at its end points instead of half a pen width beyond, so the
    // lines do not poke past the plot area.
    line.setCapStyle(Qt::FlatCap);
    painter.setPen(line);
    for (const double hz : kLineHz) {
        const double x = Snap(left + L::frequencyToX(hz), scale);
        painter.drawLine(QLineF(x, top, x, bottom));
    }
    // The loop starts one step below kTopDb and stops before -kTopDb, leaving the outermost levels
    // to the frame; if kTopDb is 12, it draws 9, 6, 3, -3, -6 and -9. 0 dB is skipped here so it
    // can be drawn afterwards in its own colour, on top.
    for (int db = int(L::kTopDb) - kDbStep; db > -int(L::kTopDb); db -= kDbStep) {
        if (db == 0)
            continue;
        const double y = Snap(top + L::levelToY(db), scale);
        painter.drawLine(QLineF(left, y, right, y));
    }
    line.setColor(palette.zeroLine);
    painter.setPen(line);
    const double zero = Snap(top + L::levelToY(0.0), scale);
    painter.drawLine(QLineF(left, zero, right, zero));

    line.setColor(palette.frame);
    painter.setPen(line);
    painter.setBrush(Qt::NoBrush);
    const double frameLeft = Snap(left, scale);
    const double frameTop = Snap(top, scale);
    // The right and bottom edges sit one unit inside the plot area, so the one-pixel frame line
    // stays within it.
    const double frameRight = Snap(right - 1.0, scale);
    const double frameBottom = Snap(bottom - 1.0, scale);
    painter.drawRect(QRectF(QPointF(frameLeft, frameTop), QPointF(frameRight, frameBottom)));

    painter.setFont(GridLabelFont());
    painter.setPen(palette.text);
    const double labelHeight = 14.0;
    // Unlike the grid lines, the labels cover both ends of the range. Each sits in a 14-unit box
    // centred on its level and right-aligned kLabelGap left of the plot area; 3 becomes "+3", 0
    // becomes "0" and -3 becomes "-3".
    for (int db = int(L::kTopDb); db >= -int(L::kTopDb); db -= kDbStep) {
        const double y = top + L::levelToY(db);
        const QString text = db > 0 ? QStringLiteral("+%1").arg(db) : QString::number(db);
        painter.drawText(QRectF(0, y - labelHeight / 2, left - kLabelGap, labelHeight),
                         Qt::AlignRight | Qt::AlignVCenter, text);
    }
    painter.drawText(QRectF(0, 2, left - kLabelGap, labelHeight), Qt::AlignRight | Qt::AlignTop,
                     QStringLiteral("dB"));
    for (const HzLabel& label : kHzLabels) {
        const double x = left + L::frequencyToX(label.hz);
        // A 40-unit-wide box centred on the frequency's x, just below the plot area.
        painter.drawText(QRectF(x - 20, bottom + kLabelGap, 40, labelHeight), Qt::AlignHCenter | Qt::AlignTop,
                         QString::fromLatin1(label.text));
    }
    // The unit sits in the frequency labels' row, right-aligned to the plot area's right edge.
    painter.drawText(QRectF(right - 40, bottom + kLabelGap, 40, labelHeight), Qt::AlignRight | Qt::AlignTop,
                     QStringLiteral("Hz"));
    painter.restore();
}
