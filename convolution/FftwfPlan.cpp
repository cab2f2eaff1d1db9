/*
 * Creates and destroys FFTW plans under the shared planner lock, because FFTW's planner functions
 * must not run on two threads at once; a failed plan is null and tests false.
 */
#include "convolution/FftwfPlan.h"

#include "core/FftwPlanner.h"

#include <utility>

FftwfPlan::~FftwfPlan() {
    Destroy();
}

FftwfPlan::FftwfPlan(FftwfPlan&& other) noexcept : mPlan(std::exchange(other.mPlan, nullptr)) {}

FftwfPlan& FftwfPlan::operator=(FftwfPlan&& other) noexcept {
    if (this != &other) {
        // The current plan is destroyed before taking the other's, so it cannot leak.
        Destroy();
        mPlan = std::exchange(other.mPlan, nullptr);
    }
    return *this;
}

FftwfPlan FftwfPlan::RealToComplex(int n, float* in, fftwf_complex* out, unsigned flags) {
    FftwPlannerLock lock;
    return FftwfPlan(fftwf_plan_dft_r2c_1d(n, in, out, flags));
}

FftwfPlan FftwfPlan::ComplexToReal(int n, fftwf_complex* in, float* out, unsigned flags) {
    FftwPlannerLock lock;
    return FftwfPlan(fftwf_plan_dft_c2r_1d(n, in, out, flags));
}

void FftwfPlan::Destroy() {
    if (mPlan == nullptr)
        return;
    FftwPlannerLock lock;
    fftwf_destroy_plan(mPlan);
    mPlan = nullptr;
}
