#pragma once

#include <functional>
#include <string>

// Where a filter export reports to: the progress context of
// CMeasurement::SaveFilterPack. Both are called on the exporting thread and
// either may be empty; a receiver on another thread hands the values over.
struct SaveFiltersContext {
    std::function<void(float fraction)> progress;          // 0 to 1 over the whole export
    std::function<void(const std::string& message)> error; // one line on why the export stops
};

// Passes the fraction to the context's progress function, if there is one.
void SaveFiltersProgressCallback(SaveFiltersContext* context, float fraction);

// Passes the message to the context's error function, if there is one.
void SaveFiltersErrorCallback(SaveFiltersContext* context, const std::string& message);
