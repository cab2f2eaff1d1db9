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
    // The largest square first, in four independent lanes (a NaN never wins a
    // comparison, as in a plain loop), then its first occurrence: both passes
    // run at memory speed over a whole recording.
    double lanes[4] = {0.0, 0.0, 0.0, 0.0};
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
        for (size_t lane = 0; lane < 4; ++lane) {
            const double square = values[i + lane] * values[i + lane];
            lanes[lane] = square > lanes[lane] ? square : lanes[lane];
        }
    for (; i < count; ++i) {
        const double square = values[i] * values[i];
        lanes[0] = square > lanes[0] ? square : lanes[0];
    }
    double largestSquare = 0.0;
    for (const double lane : lanes)
        largestSquare = lane > largestSquare ? lane : largestSquare;
    size_t peakIndex = 0;
    if (largestSquare > 0.0)
        while (values[peakIndex] * values[peakIndex] != largestSquare)
            ++peakIndex;
    if (index)
        *index = peakIndex;
    return count == 0 ? 0.0 : std::fabs(values[peakIndex]);
}
