/*
 * Paints the graph's container and lays out the curves' view and the spinner as child widgets over
 * it. For the grid it uses a prepared image whose ratio and logical size match the painter, and
 * otherwise draws it with PaintGrid. The spinner starts hidden and is shown and run only between
 * the start and stop calls.
 */
#include "ui/graph/FilterView.h"

#include "ui/UiImages.h"
#include "ui/graph/GridPainter.h"

#include <QPaintEvent>
#include <QPainter>
#include <cmath>

namespace {

// The image fits the container at its ratio and the painter draws at that ratio exactly.
bool Fits(const QImage& image, double scale) {
    // The scale comes from the painter's transform as a floating-point value, so it is compared
    // within a tolerance; a grid image that did not load is null and never fits.
    return !image.isNull() && std::abs(scale - image.devicePixelRatio()) < 1e-6 &&
           image.deviceIndependentSize() ==
               QSizeF(GraphLayout::kContainerWidth, GraphLayout::kContainerHeight);
}

} // namespace

FilterView::FilterView(QWidget* parent)
    : QWidget(parent), mGrid(LoadUiImage(QStringLiteral("Grid.png"), 1.0)),
      mGrid2x(LoadUiImage(QStringLiteral("Grid.png"), 2.0)) {
    setFixedSize(GraphLayout::kContainerWidth, GraphLayout::kContainerHeight);
    createGraphView();
    createSpinner();
}

void FilterView::createGraphView() {
    mGraphView = new GraphView(this);
    mGraphView->setGeometry(GraphLayout::kGraphX, GraphLayout::kGraphY, GraphLayout::kGraphWidth,
                            GraphLayout::kGraphHeight);
}

void FilterView::createSpinner() {
    mSpinner = new SpinnerView(this);
    mSpinner->setGeometry(width() / 2 - kSpinnerWidth / 2, height() / 2 - kSpinnerHeight / 2, kSpinnerWidth,
                          kSpinnerHeight);
    mSpinner->hide();
}

void FilterView::startCalculationAnimation() {
    mSpinner->show();
    mSpinner->startSpinner();
}

void FilterView::stopCalculationAnimation() {
    mSpinner->hide();
    mSpinner->stopSpinner();
}

void FilterView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const double scale = painter.deviceTransform().m11();
    // The 1x image is tried first, then the 2x one; at most one can match a given scale.
    for (const QImage* grid : {&mGrid, &mGrid2x}) {
        if (Fits(*grid, scale)) {
            const QRectF area = event->rect();
            const qreal ratio = grid->devicePixelRatio();
            // Only the exposed area is copied: its logical rectangle scaled by the image's ratio
            // picks the source pixels, so (10, 20, 100, 50) at ratio 2 reads (20, 40, 200, 100).
            painter.drawImage(
                area, *grid,
                QRectF(area.x() * ratio, area.y() * ratio, area.width() * ratio, area.height() * ratio));
            return;
        }
    }
    PaintGrid(painter);
}
