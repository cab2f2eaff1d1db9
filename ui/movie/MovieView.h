#pragma once

#include "ui/movie/MovieDecoder.h"

#include <QString>
#include <QTimer>
#include <QWidget>

// Plays a short movie in a loop, without sound, scaled to fit the view; a
// transparent cover over it takes every click, so the movie cannot be
// stopped or dragged. A file that cannot be read leaves the view empty.
class MovieView : public QWidget {
public:
    MovieView(QWidget* parent, const QString& path);

    bool isEmpty() const { return mMovie.frames().empty(); }
    int frameCount() const { return int(mMovie.frames().size()); }
    int currentFrame() const { return mCurrentFrame; }
    const QImage& frame(int index) const { return mMovie.frames()[size_t(index)]; }
    QSize sizeHint() const override;

    // A view that plays on its own loops whenever it is shown (the guide page);
    // one that does not waits for play() (the measurement sheet).
    void setPlaysWhenShown(bool playsWhenShown) { mPlaysWhenShown = playsWhenShown; }
    void play();
    void stop();
    void rewind();
    bool isPlaying() const { return mTimer.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    MovieDecoder mMovie;
    QTimer mTimer; // the next frame, while the view is shown
    int mCurrentFrame = 0;
    bool mPlaysWhenShown = true;
    QWidget* mCover = nullptr; // owned as a child widget
};
