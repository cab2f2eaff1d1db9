// Draws the images of the user interface into a folder, each at the plain
// size and as NAME@2x.png at twice the density:
//   make_ui_images resources/
// Grid.png is the response graph's background (axes, grid lines, labels);
// SpinningWheel.png turns while a filter is calculated; Checkbox_Checked.png
// and Checkbox_Unchecked.png show in the channel table whether a channel is
// measured. The output is the same, byte for byte, on every run.
#include "ui/graph/GraphLayout.h"
#include "ui/graph/GridPainter.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

constexpr int kWheelSize = 64;
constexpr int kWheelSpokes = 12; // one per 30-degree step of the spinner
constexpr int kCheckboxSize = 16;

using Drawing = std::function<void(QPainter&)>;

bool Save(const QDir& folder, const QString& name, QSize size, bool opaque, const Drawing& draw) {
    for (const int scale : {1, 2}) {
        QImage image(size * scale, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        image.setDevicePixelRatio(scale);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, true);
            draw(painter);
        }
        const QString file = folder.filePath(scale == 1 ? name + ".png" : name + "@2x.png");
        if (!image.convertToFormat(opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32).save(file, "PNG")) {
            std::fprintf(stderr, "make_ui_images: cannot write %s\n", qPrintable(file));
            return false;
        }
        std::printf("%s\n", qPrintable(file));
    }
    return true;
}

// Light spokes, the leading one (upright) brightest and the ones behind it,
// counter-clockwise, fading: turned clockwise it reads as motion.
void DrawWheel(QPainter& painter) {
    const QPointF centre(kWheelSize / 2.0, kWheelSize / 2.0);
    for (int k = 0; k < kWheelSpokes; ++k) {
        const int behind = (kWheelSpokes - k) % kWheelSpokes;
        const double alpha = 1.0 - 0.85 * behind / kWheelSpokes;
        painter.save();
        painter.translate(centre);
        painter.rotate(30.0 * k);
        QPen outline(QColor(0x1d, 0x20, 0x25, int(160 * alpha)), 7.0, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(outline);
        painter.drawLine(QPointF(0, -13), QPointF(0, -27));
        QPen spoke(QColor(0xe6, 0xe9, 0xee, int(255 * alpha)), 4.5, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(spoke);
        painter.drawLine(QPointF(0, -13), QPointF(0, -27));
        painter.restore();
    }
}

// A box that reads on light and dark tables: a mid-grey border around a
// light face; checked, a green face with a white tick.
void DrawCheckbox(QPainter& painter, bool checked) {
    const QRectF box(1.5, 1.5, kCheckboxSize - 3.0, kCheckboxSize - 3.0);
    painter.setPen(QPen(checked ? QColor(0x1f, 0x7a, 0x36) : QColor(0x7a, 0x82, 0x8e), 1.0));
    painter.setBrush(checked ? QColor(0x2f, 0x9e, 0x44) : QColor(0xf4, 0xf6, 0xf8));
    painter.drawRoundedRect(box, 3.0, 3.0);
    if (!checked)
        return;
    QPainterPath tick;
    tick.moveTo(4.5, 8.5);
    tick.lineTo(7.0, 11.0);
    tick.lineTo(11.5, 5.0);
    painter.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tick);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_ui_images FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QSize container(GraphLayout::kContainerWidth, GraphLayout::kContainerHeight);
    const bool ok = Save(folder, "Grid", container, true, [](QPainter& p) { PaintGrid(p); }) &&
                    Save(folder, "SpinningWheel", QSize(kWheelSize, kWheelSize), false, DrawWheel) &&
                    Save(folder, "Checkbox_Checked", QSize(kCheckboxSize, kCheckboxSize), false,
                         [](QPainter& p) { DrawCheckbox(p, true); }) &&
                    Save(folder, "Checkbox_Unchecked", QSize(kCheckboxSize, kCheckboxSize), false,
                         [](QPainter& p) { DrawCheckbox(p, false); });
    return ok ? 0 : 1;
}
