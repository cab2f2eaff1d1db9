/*
 * Multiplies complex spectra bin by bin, either into a fresh sum or added onto it. An AVX2/FMA
 * loop does four bins per step when the processor supports it, and a scalar loop handles the
 * remaining bins and every other processor.
 */
#include "convolution/SpectrumMultiplyAdd.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ROOMFIT_HAVE_X86 1
#endif

namespace {

// Starts at from, so the vector loop can hand over its remainder.
template <bool Add> void MultiplyScalar(const float* x, const float* h, float* sum, int from, int bins) {
    for (int k = from; k < bins; ++k) {
        const float xr = x[2 * k], xi = x[2 * k + 1], hr = h[2 * k], hi = h[2 * k + 1];
        sum[2 * k] = (Add ? sum[2 * k] : 0.0f) + (xr * hr - xi * hi);
        sum[2 * k + 1] = (Add ? sum[2 * k + 1] : 0.0f) + (xr * hi + xi * hr);
    }
}

#ifdef ROOMFIT_HAVE_X86
// Four complex values per step: x * re(h), then -/+ swapped(x) * im(h).
template <bool Add>
__attribute__((target("avx2,fma"))) void MultiplyAvx2(const float* x, const float* h, float* sum, int bins) {
    int k = 0;
    for (; k + 4 <= bins; k += 4) {
        const __m256 xv = _mm256_loadu_ps(x + 2 * k);
        const __m256 hv = _mm256_loadu_ps(h + 2 * k);
        const __m256 start = Add ? _mm256_loadu_ps(sum + 2 * k) : _mm256_setzero_ps();
        // moveldup gives (hr, hr) and the swap gives (xi, xr) with movehdup (hi, hi). addsub then
        // gives real = xr*hr - xi*hi and imag = xi*hr + xr*hi, with the start value added.
        const __m256 direct = _mm256_fmadd_ps(xv, _mm256_moveldup_ps(hv), start);
        const __m256 crossed = _mm256_mul_ps(_mm256_permute_ps(xv, 0xB1), _mm256_movehdup_ps(hv));
        _mm256_storeu_ps(sum + 2 * k, _mm256_addsub_ps(direct, crossed));
    }
    // The last bins % 4 bins.
    MultiplyScalar<Add>(x, h, sum, k, bins);
}

// Decided once at start-up, so the audio thread never meets an initialisation guard.
bool DetectAvx2() {
    // Needed because this runs during static initialisation, before the runtime may have set up
    // the CPU data.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
const bool kHasAvx2 = DetectAvx2();
#endif

template <bool Add>
void Multiply(const fftwf_complex* x, const fftwf_complex* h, fftwf_complex* sum, int bins) {
    const float* xf = &x[0][0];
    const float* hf = &h[0][0];
    float* sf = &sum[0][0];
#ifdef ROOMFIT_HAVE_X86
    if (kHasAvx2) {
        MultiplyAvx2<Add>(xf, hf, sf, bins);
        return;
    }
#endif
    MultiplyScalar<Add>(xf, hf, sf, 0, bins);
}

} // namespace

void MultiplyAddSpectrum(const fftwf_complex* x, const fftwf_complex* h, fftwf_complex* sum, int bins) {
    Multiply<true>(x, h, sum, bins);
}

void MultiplySpectrum(const fftwf_complex* x, const fftwf_complex* h, fftwf_complex* sum, int bins) {
    Multiply<false>(x, h, sum, bins);
}
