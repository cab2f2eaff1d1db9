/*
 * Turns a wheel image about the widget's centre. While the QTimer runs, each tick calls spin,
 * which adds kStepDegrees to the angle and asks for a repaint; stopSpinner stops the timer and
 * sets the angle back to upright. paintEvent picks the double-density image when the device ratio
 * is at least 1.5 and that image loaded.
 */
#include "ui/graph/SpinnerView.h"

#include "ui/UiImages.h"

#include <QPainter>

SpinnerView::SpinnerView(QWidget* parent)
    : QWidget(parent), mImage(LoadUiImage(QStringLiteral("SpinningWheel.png"), 1.0)),
      mImage2x(LoadUiImage(QStringLiteral("SpinningWheel.png"), 2.0)) {
    // Only the wheel is painted, and whatever lies below the widget shows through.
    setAttribute(Qt::WA_TranslucentBackground);
    mSpinnerTimer.setInterval(kTickMs);
    connect(&mSpinnerTimer, &QTimer::timeout, this, [this] { spin(); });
}

void SpinnerView::startSpinner() {
    if (!mSpinnerTimer.isActive())
        mSpinnerTimer.start();
}

void SpinnerView::stopSpinner() {
    mSpinnerTimer.stop();
    // Reset before update, so the repaint shows the wheel upright.
    mRotation = 0.0;
    update();
}

void SpinnerView::spin() {
    mRotation += kStepDegrees;
    update();
}

void SpinnerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QImage& image = painter.deviceTransform().m11() >= 1.5 && !mImage2x.isNull() ? mImage2x : mImage;
    if (image.isNull())
        return;
    // deviceIndependentSize divides the pixel size by the image's device pixel ratio, so both
    // images are placed at the same logical size and centred on the widget.
    const QSizeF size = image.deviceIndependentSize();
    painter.translate(width() / 2.0, height() / 2.0);
    // Qt's y axis points down, so its positive angles turn clockwise: the
    // negative rotation, stepping clockwise, is drawn mirrored.
    painter.rotate(-mRotation);
    painter.translate(-size.width() / 2.0, -size.height() / 2.0);
    painter.drawImage(QPointF(0.0, 0.0), image);
}
