/*
 * Copies samples into FFTW buffers, plans an estimate-only transform under FftwPlannerLock, runs
 * and destroys the plan, and copies the result back. Planning and destruction hold the lock;
 * execution runs outside it.
 */
#include "tools/reference_signals/RealFft.h"

#include "core/FftwBuffer.h"
#include "core/FftwPlanner.h"

#include <fftw3.h>
#include <stdexcept>

namespace {

void Execute(fftw_plan plan) {
    if (plan == nullptr)
        throw std::runtime_error("FFTW could not plan the transform");
    fftw_execute(plan);
    // Destroying a plan touches the planner's state, so it takes the same lock as planning; a null
    // plan throws before anything runs or is locked.
    FftwPlannerLock lock;
    fftw_destroy_plan(plan);
}

} // namespace

std::vector<std::complex<double>> ForwardRealFft(const std::vector<double>& samples) {
    const size_t n = samples.size();
    FftwBuffer<double> in(n);
    FftwBuffer<fftw_complex> out(n / 2 + 1);
    std::copy(samples.begin(), samples.end(), in.begin());
    fftw_plan plan;
    {
        FftwPlannerLock lock;
        plan = fftw_plan_dft_r2c_1d(int(n), in.data(), out.data(), FFTW_ESTIMATE);
    }
    Execute(plan);
    std::vector<std::complex<double>> bins(out.size());
    for (size_t k = 0; k < bins.size(); ++k)
        bins[k] = {out[k][0], out[k][1]};
    return bins;
}

std::vector<double> InverseRealFft(const std::vector<std::complex<double>>& bins, size_t n) {
    if (bins.size() != n / 2 + 1)
        throw std::invalid_argument("InverseRealFft needs n / 2 + 1 bins");
    FftwBuffer<fftw_complex> in(bins.size());
    FftwBuffer<double> out(n);
    for (size_t k = 0; k < bins.size(); ++k) {
        in[k][0] = bins[k].real();
        in[k][1] = bins[k].imag();
    }
    fftw_plan plan;
    {
        FftwPlannerLock lock;
        plan = fftw_plan_dft_c2r_1d(int(n), in.data(), out.data(), FFTW_ESTIMATE);
    }
    Execute(plan);
    std::vector<double> samples(out.begin(), out.end());
    // FFTW's c2r output is unnormalised; dividing by n makes InverseRealFft(ForwardRealFft(x),
    // x.size()) give x back.
    for (double& v : samples)
        v /= double(n);
    return samples;
}
