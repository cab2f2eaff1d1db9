#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

// The wheel that turns while a filter is calculated: a step of 30 degrees
// clockwise every 0.04 s, upright again once stopped.
class SpinnerView : public QWidget {
public:
    static constexpr int kTickMs = 40;
    static constexpr double kStepDegrees = -30.0;

    explicit SpinnerView(QWidget* parent = nullptr);

    void startSpinner(); // nothing when it turns already
    void stopSpinner();
    void spin(); // one tick
    double rotation() const { return mRotation; }
    bool isSpinning() const { return mSpinnerTimer.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage mImage;        // "SpinningWheel.png"
    QImage mImage2x;      // its version for double-density screens
    QTimer mSpinnerTimer; // the animation tick; stopped while still
    double mRotation = 0; // degrees; a negative angle turns clockwise
};
