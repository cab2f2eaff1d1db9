#pragma once

#include <QWidget>

// The input level of the measurement sheet: a bar from 0 to its maximum,
// green, then yellow near the top, red at the end. Screen readers get its
// value through QAccessible (a value interface, like a progress bar's).
class LevelMeter : public QWidget {
    Q_OBJECT

public:
    explicit LevelMeter(QWidget* parent = nullptr);

    void setMaximum(double maximum);
    double maximum() const { return mMaximum; }
    void setValue(double value);
    double value() const { return mValue; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double mMaximum = 30.0;
    double mValue = 0.0;
};
