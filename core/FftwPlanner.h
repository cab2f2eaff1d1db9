#pragma once

#include <mutex>

// FFTW's planner (plan creation and destruction, both precisions) is not
// thread-safe; every FFTW user in the program holds this lock around it.
std::mutex& FftwPlannerMutex();

class FftwPlannerLock {
public:
    FftwPlannerLock() : mLock(FftwPlannerMutex()) {}

private:
    std::lock_guard<std::mutex> mLock;
};
