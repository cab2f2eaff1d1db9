#pragma once

#include <fftw3.h>

// An owning FFTW plan (double precision). Creation and destruction hold the
// planner lock; execution does not, so a plan may run while others are made.
// The make functions return an empty plan when FFTW cannot plan the transform.
class FftwPlan {
public:
    FftwPlan() = default;
    ~FftwPlan();
    FftwPlan(FftwPlan&& other) noexcept;
    FftwPlan& operator=(FftwPlan&& other) noexcept;
    FftwPlan(const FftwPlan&) = delete;
    FftwPlan& operator=(const FftwPlan&) = delete;

    static FftwPlan Complex(int n, fftw_complex* in, fftw_complex* out, int direction, unsigned flags);
    static FftwPlan RealToComplex(int n, double* in, fftw_complex* out, unsigned flags);
    static FftwPlan ComplexToReal(int n, fftw_complex* in, double* out, unsigned flags);

    explicit operator bool() const { return mPlan != nullptr; }

    // Runs the plan on the arrays it was made with.
    void Execute() const { fftw_execute(mPlan); }

private:
    explicit FftwPlan(fftw_plan plan) : mPlan(plan) {}
    void Destroy();

    fftw_plan mPlan = nullptr; // owned
};
