#pragma once

#include <fftw3.h>

// Owner of one single-precision FFTW plan. Creation and destruction take the
// program-wide planner lock; executing needs no lock.
class FftwfPlan {
public:
    FftwfPlan() = default;
    ~FftwfPlan();
    FftwfPlan(FftwfPlan&& other) noexcept;
    FftwfPlan& operator=(FftwfPlan&& other) noexcept;
    FftwfPlan(const FftwfPlan&) = delete;
    FftwfPlan& operator=(const FftwfPlan&) = delete;

    // Real-to-complex of n reals into n/2+1 bins; complex-to-real back.
    static FftwfPlan RealToComplex(int n, float* in, fftwf_complex* out, unsigned flags);
    static FftwfPlan ComplexToReal(int n, fftwf_complex* in, float* out, unsigned flags);

    explicit operator bool() const { return mPlan != nullptr; }
    void Execute() const { fftwf_execute(mPlan); }
    fftwf_plan get() const { return mPlan; }

private:
    explicit FftwfPlan(fftwf_plan plan) : mPlan(plan) {}
    void Destroy();

    fftwf_plan mPlan = nullptr; // owned
};
