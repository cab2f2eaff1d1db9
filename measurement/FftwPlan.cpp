/*
 * Owns a double-precision FFTW plan handle and can only be moved, not copied. Making and
 * destroying plans both take FftwPlannerLock, because FFTW's planner and plan destruction must not
 * run concurrently, while Execute runs unlocked.
 */
#include "measurement/FftwPlan.h"

#include "core/FftwPlanner.h"

#include <utility>

FftwPlan::~FftwPlan() {
    Destroy();
}

// The moved-from plan is left null, so its destructor destroys nothing.
FftwPlan::FftwPlan(FftwPlan&& other) noexcept : mPlan(std::exchange(other.mPlan, nullptr)) {}

FftwPlan& FftwPlan::operator=(FftwPlan&& other) noexcept {
    // Without this check, a self-move would destroy the very plan it is meant to keep.
    if (this != &other) {
        Destroy();
        mPlan = std::exchange(other.mPlan, nullptr);
    }
    return *this;
}

void FftwPlan::Destroy() {
    if (mPlan == nullptr)
        return;
    FftwPlannerLock lock;
    fftw_destroy_plan(mPlan);
    mPlan = nullptr;
}

FftwPlan FftwPlan::Complex(int n, fftw_complex* in, fftw_complex* out, int direction, unsigned flags) {
    FftwPlannerLock lock;
    return FftwPlan(fftw_plan_dft_1d(n, in, out, direction, flags));
}

FftwPlan FftwPlan::RealToComplex(int n, double* in, fftw_complex* out, unsigned flags) {
    FftwPlannerLock lock;
    return FftwPlan(fftw_plan_dft_r2c_1d(n, in, out, flags));
}

FftwPlan FftwPlan::ComplexToReal(int n, fftw_complex* in, double* out, unsigned flags) {
    FftwPlannerLock lock;
    return FftwPlan(fftw_plan_dft_c2r_1d(n, in, out, flags));
}
