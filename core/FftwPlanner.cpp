/*
 * Holds the one process-wide mutex that guards FFTW planning.
 */
#include "core/FftwPlanner.h"

std::mutex& FftwPlannerMutex() {
    static std::mutex mutex;
    return mutex;
}
