/*
 * Draws a horizontal level bar and makes it readable by screen readers. A factory installed once,
 * on the first construction, gives each LevelMeter an accessible object that reports its value,
 * zero and its maximum through a read-only value interface. setValue() clamps to 0 … maximum,
 * repaints and sends an accessibility value-change event only when the value really changes.
 * paintEvent() fills the bar zone by zone up to the value's fraction of the maximum.
 */
#include "ui/measurement/LevelMeter.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace {

// What a screen reader asks the meter: its level between 0 and the maximum.
class AccessibleLevelMeter : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleLevelMeter(LevelMeter* meter) : QAccessibleWidget(meter, QAccessible::ProgressBar) {}

    // Answering the value interface with this object is what lets a screen reader ask
    // currentValue() and the limits; every other interface type goes to the widget base.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text type) const override {
        if (type == QAccessible::Value)
            return QString::number(meter()->value(), 'f', 1);
        return QAccessibleWidget::text(type);
    }
    QVariant currentValue() const override { return meter()->value(); }
    void setCurrentValue(const QVariant&) override {} // it shows, it is not set
    QVariant maximumValue() const override { return meter()->maximum(); }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 0.0; }

private:
    LevelMeter* meter() const { return static_cast<LevelMeter*>(widget()); }
};

QAccessibleInterface* AccessibleFactory(const QString& className, QObject* object) {
    // The class name is matched as a string and the object checked to be a widget before the cast;
    // anything else gets nullptr, so Qt goes on to its other factories.
    if (className == QLatin1String("LevelMeter") && object && object->isWidgetType())
        return new AccessibleLevelMeter(static_cast<LevelMeter*>(object));
    return nullptr;
}

} // namespace

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent) {
    // A function-local static runs the installation once per process, however many meters are
    // made.
    static const bool installed = [] {
        QAccessible::installFactory(AccessibleFactory);
        return true;
    }();
    (void)installed;
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LevelMeter::setMaximum(double maximum) {
    // A floor just above zero keeps value / maximum in paintEvent from dividing by zero:
    // setMaximum(0) or a negative maximum gives 1e-9.
    mMaximum = std::max(maximum, 1e-9);
    update();
}

void LevelMeter::setValue(double value) {
    value = std::clamp(value, 0.0, mMaximum);
    // An equal value skips the repaint and the accessibility event, so repeated identical meter
    // readings cost nothing.
    if (value == mValue)
        return;
    mValue = value;
    update();
    QAccessibleValueChangeEvent event(this, mValue);
    QAccessible::updateAccessibility(&event);
}

QSize LevelMeter::sizeHint() const {
    return {240, fontMetrics().height()};
}

void LevelMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The half-pixel inset puts the one-pixel outline drawn at the end on pixel centres, inside
    // the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.fillRect(frame, palette().color(QPalette::Base));
    const double fraction = mValue / mMaximum;
    // Yellow from 80 %, red in the last 10 %: the recording should stay below both.
    const struct {
        double from, to;
        QColor color;
    } zones[] = {{0.0, 0.8, QColor(0x3c, 0xb0, 0x4a)},
                 {0.8, 0.9, QColor(0xe8, 0xc5, 0x2a)},
                 {0.9, 1.0, QColor(0xe0, 0x3c, 0x31)}};
    for (const auto& zone : zones) {
        // Each zone is filled from its start up to the lesser of its end and the fraction, and the
        // loop stops at the first zone the fraction does not reach: fraction 0.85 fills green
        // 0–0.8 and yellow 0.8–0.85, then stops before red.
        const double to = std::min(zone.to, fraction);
        if (to <= zone.from)
            break;
        painter.fillRect(QRectF(frame.left() + frame.width() * zone.from, frame.top(),
                                frame.width() * (to - zone.from), frame.height()),
                         zone.color);
    }
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame);
}
