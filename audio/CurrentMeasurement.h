#pragma once

#include <memory>
#include <vector>

// The measurement that counts as a channel's result: the newest when it is
// complete, otherwise the one before it (complete or not: callers check), so
// that a new, unfinished measurement does not hide the previous result.
template <typename Measurement>
Measurement* SelectCurrentMeasurement(const std::vector<std::unique_ptr<Measurement>>& measurements) {
    if (measurements.empty())
        return nullptr;
    if (measurements.back()->isMeasurementComplete())
        return measurements.back().get();
    if (measurements.size() >= 2)
        return measurements[measurements.size() - 2].get();
    return nullptr;
}
