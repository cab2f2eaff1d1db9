#include "measurement/AnalysisBasics.h"

#include "measurement/FftwPlan.h"

#include <cmath>

FftwBuffer<fftw_complex> _ExecFFT(int n, fftw_complex* input, int direction, unsigned flags) {
    if (n <= 0)
        return {};
    FftwBuffer<fftw_complex> output(static_cast<size_t>(n));
    const FftwPlan plan = FftwPlan::Complex(n, input, output.data(), direction, flags);
    if (!plan)
        return {};
    plan.Execute();
    return output;
}

double _PeakABSValue(const double* values, size_t count, size_t* index) {
    double largestSquare = 0.0;
    size_t peakIndex = 0;
    for (size_t i = 0; i < count; ++i) {
        const double square = values[i] * values[i];
        if (square > largestSquare) {
            largestSquare = square;
            peakIndex = i;
        }
    }
    if (index)
        *index = peakIndex;
    return count == 0 ? 0.0 : std::fabs(values[peakIndex]);
}
