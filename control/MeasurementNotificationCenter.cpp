/*
 * Built on first use, and C++ makes that initialisation thread-safe.
 */
#include "control/MeasurementNotificationCenter.h"

MeasurementNotificationCenter& MeasurementNotificationCenter::defaultCenter() {
    static MeasurementNotificationCenter center;
    return center;
}
