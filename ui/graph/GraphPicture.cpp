/*
 * Renders the whole view offscreen into an opaque image, with a title line above it. The view is
 * painted through a painter shifted down by the title height, so its own paint code runs unchanged
 * below the title.
 */
#include "ui/graph/GraphPicture.h"

#include "ui/graph/FilterView.h"
#include "ui/graph/GridPainter.h"

#include <QPainter>
#include <cmath>

QImage RenderGraphPicture(FilterView& view, const QString& title, double scale) {
    const GraphPalette palette;
    const QSize size(view.width(), view.height() + kGraphPictureTitleHeight);
    // Device size is rounded up, e.g. 958 x 393 at scale 1.5 gives 1437 x 590 (589.5 rounded up).
    QImage image(QSize(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(palette.background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    QFont font = GridLabelFont();
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(palette.text);
    // The title keeps the graph's left and right margins, 906 wide in a 958-wide view, and is
    // elided to fit that width.
    const QRectF titleArea(GraphLayout::kGraphX, 0, size.width() - 2 * GraphLayout::kGraphX,
                           kGraphPictureTitleHeight);
    painter.drawText(titleArea, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(title, Qt::ElideRight, int(titleArea.width())));
    painter.translate(0, kGraphPictureTitleHeight);
    view.render(&painter);
    painter.end();
    // The background was filled opaque, so dropping the alpha channel loses nothing.
    return image.convertToFormat(QImage::Format_RGB32);
}
