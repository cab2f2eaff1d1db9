#pragma once

#include <complex>
#include <vector>

// One-off transforms of real signals for the generators (FFTW, estimate-only plans).

// Bins 0 to n/2 of the unnormalised DFT of the n real samples.
std::vector<std::complex<double>> ForwardRealFft(const std::vector<double>& samples);

// The n real samples whose DFT has the given bins 0 to n/2, divided by n.
std::vector<double> InverseRealFft(const std::vector<std::complex<double>>& bins, size_t n);
