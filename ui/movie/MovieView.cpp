/*
 * Shows the frames of a MovieDecoder in a widget. Each timer tick moves to the next frame,
 * wrapping to the first, and the tick interval comes from the decoded frame rate. Painting scales
 * the current frame to fit the view and centres it. A child cover widget, kept at the view's full
 * size, accepts every mouse event. Showing the view starts playback when mPlaysWhenShown is set,
 * and hiding it always stops playback.
 */
#include "ui/movie/MovieView.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

// Lies over the movie and swallows the mouse: clicks do nothing to it.
class MovieCover : public QWidget {
public:
    explicit MovieCover(QWidget* parent) : QWidget(parent) { setObjectName("movieCover"); }

protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void mouseMoveEvent(QMouseEvent* event) override { event->accept(); }
};

} // namespace

MovieView::MovieView(QWidget* parent, const QString& path) : QWidget(parent) {
    setObjectName("measurementAnimation");
    mCover = new MovieCover(this);
    mMovie.load(path);
    // At the default 12 fps, 1000 / 12 = 83.33, which rounds to an 83 ms interval.
    mTimer.setInterval(int(std::lround(1000.0 / mMovie.framesPerSecond())));
    connect(&mTimer, &QTimer::timeout, this, [this] {
        // The timer is started only by play(), which needs at least two frames, so frameCount() is
        // never zero here.
        mCurrentFrame = (mCurrentFrame + 1) % frameCount();
        update();
    });
}

QSize MovieView::sizeHint() const {
    return isEmpty() ? QSize(0, 0) : mMovie.frames().front().size();
}

void MovieView::paintEvent(QPaintEvent*) {
    if (isEmpty())
        return;
    const QImage& image = frame(mCurrentFrame);
    // For example, a 400×300 frame in a 200×200 view scales to 200×150 and is drawn starting at y
    // = 25.
    const QSize size = image.size().scaled(this->size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
}

void MovieView::resizeEvent(QResizeEvent*) {
    // The cover follows every resize, so it keeps taking clicks over the whole view.
    mCover->setGeometry(rect());
}

void MovieView::showEvent(QShowEvent*) {
    if (mPlaysWhenShown)
        play();
}

void MovieView::play() {
    if (frameCount() > 1)
        mTimer.start();
}

void MovieView::stop() {
    mTimer.stop();
}

void MovieView::rewind() {
    mCurrentFrame = 0;
    update();
}

void MovieView::hideEvent(QHideEvent*) {
    mTimer.stop();
}
