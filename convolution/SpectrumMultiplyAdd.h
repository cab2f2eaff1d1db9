#pragma once

#include <fftw3.h>

// sum[k] += x[k] * h[k] (complex) for k = 0 .. bins-1, on interleaved spectra.
// Picks an AVX2/FMA loop when the processor has one.
void MultiplyAddSpectrum(const fftwf_complex* x, const fftwf_complex* h, fftwf_complex* sum, int bins);
// sum[k] = x[k] * h[k]: the first product into a fresh sum.
void MultiplySpectrum(const fftwf_complex* x, const fftwf_complex* h, fftwf_complex* sum, int bins);
