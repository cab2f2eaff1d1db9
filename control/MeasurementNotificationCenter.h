#pragma once

#include "control/MacMeasurement.h"

#include <QObject>

// Where measurements announce the end of a calculation ("filterCalculationEnded"):
// observers connect to the one centre, whoever the measurement is. The signal is
// always emitted on the main thread.
class MeasurementNotificationCenter : public QObject {
    Q_OBJECT

public:
    static MeasurementNotificationCenter& defaultCenter();

signals:
    // The calculation finished, failed or was cancelled; the measurement's
    // status and results may be read now.
    void filterCalculationEnded(MacMeasurement* measurement);
};
