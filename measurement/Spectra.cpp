#include "measurement/Spectra.h"
#include "core/SampleScales.h"

#include "core/FftwBuffer.h"
#include "measurement/AnalysisBasics.h"
#include "measurement/Deconvolution.h"
#include "measurement/FftwPlan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fftw3.h>
#include <mutex>
#include <numbers>
#include <optional>

namespace {

constexpr double kSegmentScale = 1.0 / kInt24Max;

// The periods the spectrum stages analyse: count periods whose windows start
// at skip + start + k * period.
struct PeriodLayout {
    int64_t skip = 0;
    int64_t start = 0;
    int64_t count = 0;
};

int32_t LocatePeriods(const double* deconvolved, size_t length, size_t period, uint32_t sampleRate,
                      uint32_t skipSeconds, bool doubleSkip, PeriodLayout& layout) {
    if (sampleRate == 0 || period == 0)
        return kStageNoImpulse;
    layout.skip = int64_t{skipSeconds} * sampleRate * (doubleSkip ? 2 : 1);
    const int64_t remaining = static_cast<int64_t>(length) - layout.skip;
    if (remaining / sampleRate < kMinAnalysableSeconds)
        return kStageTooShort;
    layout.start = _PutRows(deconvolved + layout.skip, static_cast<size_t>(remaining), period, sampleRate);
    if (layout.start < 0)
        return kStageNoImpulse;
    layout.count = (remaining - layout.start) / static_cast<int64_t>(period) - 1;
    return layout.count < 0 ? kStageNoImpulse : kStageOk;
}

// Reads a signal between its samples: the value a fraction of a sample
// before a sample, by a Kaiser-windowed sinc. The signal is band-limited to
// a quarter of the analysis rate, where 24 taps are exact to about -80 dB.
class FractionalDelay {
public:
    static constexpr int64_t kHalfLength = 12;

    explicit FractionalDelay(double fraction) {
        constexpr double beta = 8.0;
        for (int64_t m = -kHalfLength; m < kHalfLength; ++m) {
            const double x = static_cast<double>(m) + fraction;
            const double t = x / static_cast<double>(kHalfLength);
            const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            const double window = std::cyl_bessel_i(0.0, beta * std::sqrt(std::max(0.0, 1.0 - t * t))) /
                                  std::cyl_bessel_i(0.0, beta);
            mTaps[static_cast<size_t>(m + kHalfLength)] = sinc * window;
        }
    }

    // The signal at index - fraction; samples outside it count as silence.
    double At(const double* signal, int64_t length, int64_t index) const {
        double sum = 0.0;
        const int64_t first = index - kHalfLength;
        if (first >= 0 && index + kHalfLength <= length) {
            for (size_t t = 0; t < mTaps.size(); ++t)
                sum += signal[first + static_cast<int64_t>(t)] * mTaps[t];
            return sum;
        }
        for (size_t t = 0; t < mTaps.size(); ++t) {
            const int64_t n = first + static_cast<int64_t>(t);
            if (n >= 0 && n < length)
                sum += signal[n] * mTaps[t];
        }
        return sum;
    }

private:
    std::array<double, 2 * kHalfLength> mTaps{}; // tap t weighs sample index - kHalfLength + t
};

// Sums power spectra of windowed 32768-sample segments of one signal.
class PowerSpectrumSum {
public:
    PowerSpectrumSum(const double* signal, size_t length, const double* window, size_t windowLength)
        : rSignal(signal), mLength(static_cast<int64_t>(length)), rWindow(window),
          mWindowLength(std::min(windowLength, kSpectrumTransformLength)), mSum(kSpectrumBins),
          mSegment(kSpectrumTransformLength), mSpectrum(kSpectrumBins) {
        mPlan = FftwPlan::RealToComplex(static_cast<int>(kSpectrumTransformLength), mSegment.data(),
                                        mSpectrum.data(), FFTW_ESTIMATE);
    }

    bool Valid() const { return static_cast<bool>(mPlan); }

    // Segment entry i is signal[first + i] weighted by window[i].
    void AddForward(int64_t first) {
        const size_t used = WindowedLength();
        if (rWindow && Inside(first, first + static_cast<int64_t>(used))) {
            const double* x = rSignal + first;
            for (size_t i = 0; i < used; ++i)
                mSegment[i] = x[i] * rWindow[i] * kSegmentScale;
        } else {
            for (size_t i = 0; i < used; ++i)
                mSegment[i] = Weighted(first + static_cast<int64_t>(i), i);
        }
        std::fill(mSegment.begin() + used, mSegment.end(), 0.0);
        Accumulate();
    }

    // Segment entry 32767 - i is (signal[last - i] - earlier(last - i - lag)) / sqrt 2
    // weighted by window[i], where earlier() reads the signal delayed by a
    // fraction of a sample through the kernel (none: no fraction).
    void AddBackwardDifference(int64_t last, int64_t lag, const FractionalDelay* delay) {
        const size_t used = WindowedLength();
        std::fill(mSegment.begin(), mSegment.end() - used, 0.0);
        constexpr double scale = kSegmentScale / std::numbers::sqrt2;
        const int64_t first = last - static_cast<int64_t>(used) + 1;
        if (rWindow && !delay && Inside(first - lag, last + 1)) {
            // Entry 32767 - i from sample last - i: both run backward together.
            double* segment = mSegment.end() - used;
            const double* x = rSignal + first;
            const double* earlier = x - lag;
            for (size_t j = 0; j < used; ++j)
                segment[j] = rWindow[used - 1 - j] * (x[j] - earlier[j]) * scale;
            Accumulate();
            return;
        }
        for (size_t i = 0; i < used; ++i) {
            const int64_t index = last - static_cast<int64_t>(i);
            const double earlier = delay ? delay->At(rSignal, mLength, index - lag) : Sample(index - lag);
            mSegment[kSpectrumTransformLength - 1 - i] = WindowAt(i) * (Sample(index) - earlier) * scale;
        }
        Accumulate();
    }

    std::vector<double> TakeSum() { return std::move(mSum); }

private:
    // Samples outside the signal count as silence, so odd periods or windows
    // never read past the ends.
    double Weighted(int64_t index, size_t windowIndex) const {
        return Sample(index) * WindowAt(windowIndex) * kSegmentScale;
    }

    // Every sample from first up to end lies in the signal.
    bool Inside(int64_t first, int64_t end) const { return first >= 0 && end <= mLength; }

    // Segment entries the window reaches; the rest are zero.
    size_t WindowedLength() const { return rWindow ? mWindowLength : kSpectrumTransformLength; }

    double Sample(int64_t index) const { return index < 0 || index >= mLength ? 0.0 : rSignal[index]; }

    double WindowAt(size_t windowIndex) const {
        if (rWindow == nullptr)
            return 1.0;
        return windowIndex < mWindowLength ? rWindow[windowIndex] : 0.0;
    }

    void Accumulate() {
        mPlan.Execute();
        for (size_t k = 0; k < kSpectrumBins; ++k)
            mSum[k] += mSpectrum[k][0] * mSpectrum[k][0] + mSpectrum[k][1] * mSpectrum[k][1];
    }

    const double* rSignal;
    int64_t mLength;
    const double* rWindow; // null: no window
    size_t mWindowLength;  // window values used, at most one transform
    std::vector<double> mSum;
    FftwBuffer<double> mSegment;
    FftwBuffer<fftw_complex> mSpectrum;
    FftwPlan mPlan;
};

} // namespace

int64_t _PutRows(const double* signal, size_t length, size_t period, uint32_t sampleRate) {
    if (length == 0 || period == 0)
        return -1;
    size_t peak = 0;
    _PeakABSValue(signal, length - 1, &peak);
    const int64_t start = static_cast<int64_t>(peak) - sampleRate / 200;
    const int64_t p = static_cast<int64_t>(period);
    if (start < 0)
        return -1;
    // The train is periodic and settled after the skip, so a window in the
    // first period is as good as the same window one period later.
    if (start <= p)
        return start + p;
    if (start <= 2 * p)
        return start;
    return start - (start / p - 1) * p;
}

std::vector<double> ComputeAPFR(const double* window, size_t windowLength, const double* deconvolved,
                                size_t deconvolvedLength, uint32_t sampleRate, size_t period,
                                uint32_t skipSeconds, bool doubleSkip, int32_t& status) {
    PeriodLayout layout;
    status =
        LocatePeriods(deconvolved, deconvolvedLength, period, sampleRate, skipSeconds, doubleSkip, layout);
    if (status != kStageOk)
        return {};
    PowerSpectrumSum sum(deconvolved, deconvolvedLength, window, windowLength);
    if (!sum.Valid()) {
        status = kStageOk;
        return {};
    }
    const int64_t p = static_cast<int64_t>(period);
    for (int64_t k = 0; k < layout.count; ++k)
        sum.AddForward(layout.skip + layout.start + k * p);
    return sum.TakeSum();
}

namespace {

// Drift per period below this is no drift: it leaves less than -75 dB of the
// periodic part at 20 kHz.
constexpr double kNoDriftSamples = 1e-4;

// Where the impulse near expected lies, within a quarter period, to a fraction
// of a sample (a parabola through the peak and its neighbours).
double ImpulsePosition(const double* signal, int64_t length, int64_t expected, int64_t period) {
    const int64_t first = std::max<int64_t>(1, expected - period / 8);
    const int64_t end = std::min<int64_t>(length - 1, expected + period / 8);
    if (first >= end)
        return static_cast<double>(expected);
    size_t peak = 0;
    _PeakABSValue(signal + first, static_cast<size_t>(end - first), &peak);
    const int64_t p = first + static_cast<int64_t>(peak);
    const double sign = signal[p] < 0.0 ? -1.0 : 1.0;
    const double before = sign * signal[p - 1], at = sign * signal[p], after = sign * signal[p + 1];
    const double curvature = before - 2.0 * at + after;
    const double offset = curvature < 0.0 ? 0.5 * (before - after) / curvature : 0.0;
    return static_cast<double>(p) + std::clamp(offset, -0.5, 0.5);
}

// Autocorrelation of the first length values at lags 0 ... lags - 1, through
// one transform of at least length + lags points.
std::vector<double> Autocorrelation(const double* values, size_t length, size_t lags) {
    size_t n = 1;
    while (n < length + lags)
        n *= 2;
    FftwBuffer<double> time(n);
    FftwBuffer<fftw_complex> spectrum(n / 2 + 1);
    const FftwPlan forward =
        FftwPlan::RealToComplex(static_cast<int>(n), time.data(), spectrum.data(), FFTW_ESTIMATE);
    const FftwPlan backward =
        FftwPlan::ComplexToReal(static_cast<int>(n), spectrum.data(), time.data(), FFTW_ESTIMATE);
    if (!forward || !backward)
        return {};
    std::copy(values, values + length, time.data());
    forward.Execute();
    for (size_t k = 0; k < spectrum.size(); ++k) {
        spectrum[k][0] = spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
        spectrum[k][1] = 0.0;
    }
    backward.Execute();
    std::vector<double> result(lags);
    for (size_t lag = 0; lag < lags; ++lag)
        result[lag] = time[lag] / static_cast<double>(n);
    return result;
}

// FNV-1a over the bytes of the reference signals and the period.
uint64_t ReferenceKey(const double* inverseSweep, size_t inverseSweepLength, const double* window,
                      size_t windowLength, size_t period) {
    uint64_t hash = 14695981039346656037ull;
    const auto add = [&hash](const void* data, size_t bytes) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < bytes; ++i)
            hash = (hash ^ p[i]) * 1099511628211ull;
    };
    if (inverseSweep)
        add(inverseSweep, inverseSweepLength * sizeof(double));
    add(&inverseSweepLength, sizeof inverseSweepLength);
    if (window)
        add(window, windowLength * sizeof(double));
    add(&windowLength, sizeof windowLength);
    add(&period, sizeof period);
    return hash;
}

std::vector<double> ComputeSharedNoiseCorrection(const double* inverseSweep, size_t inverseSweepLength,
                                                 const double* window, size_t windowLength, size_t period);

// Samples the impulse moves per period between the first and the last of the
// layout's periods (MeasurePeriodDrift without locating them again).
double DriftOfPeriods(const double* deconvolved, size_t deconvolvedLength, size_t period, uint32_t sampleRate,
                      const PeriodLayout& layout);

} // namespace

double MeasurePeriodDrift(const double* deconvolved, size_t deconvolvedLength, size_t period,
                          uint32_t sampleRate, uint32_t skipSeconds, bool doubleSkip) {
    PeriodLayout layout;
    if (LocatePeriods(deconvolved, deconvolvedLength, period, sampleRate, skipSeconds, doubleSkip, layout) !=
        kStageOk)
        return 0.0;
    return DriftOfPeriods(deconvolved, deconvolvedLength, period, sampleRate, layout);
}

namespace {

double DriftOfPeriods(const double* deconvolved, size_t deconvolvedLength, size_t period, uint32_t sampleRate,
                      const PeriodLayout& layout) {
    if (layout.count < 2)
        return 0.0;
    const int64_t p = static_cast<int64_t>(period);
    const int64_t length = static_cast<int64_t>(deconvolvedLength);
    const int64_t expected = layout.skip + layout.start + sampleRate / 200;
    const double first = ImpulsePosition(deconvolved, length, expected, p);
    const int64_t lastExpected = static_cast<int64_t>(std::lround(first)) + (layout.count - 1) * p;
    const double last = ImpulsePosition(deconvolved, length, lastExpected, p);
    const double drift =
        (last - first - static_cast<double>((layout.count - 1) * p)) / static_cast<double>(layout.count - 1);
    return std::abs(drift) < kNoDriftSamples ? 0.0 : drift;
}

} // namespace

std::vector<double> SharedNoiseCorrection(const double* inverseSweep, size_t inverseSweepLength,
                                          const double* window, size_t windowLength, size_t period) {
    // Every measurement uses the same reference signals: compute once, keep
    // the last, recognised by a hash of what it was computed from.
    static std::mutex cacheMutex;
    static uint64_t cachedKey = 0;
    static std::vector<double> cached;
    const uint64_t key = ReferenceKey(inverseSweep, inverseSweepLength, window, windowLength, period);
    {
        const std::lock_guard<std::mutex> lock(cacheMutex);
        if (!cached.empty() && cachedKey == key)
            return cached;
    }
    std::vector<double> correction =
        ComputeSharedNoiseCorrection(inverseSweep, inverseSweepLength, window, windowLength, period);
    const std::lock_guard<std::mutex> lock(cacheMutex);
    cachedKey = key;
    cached = correction;
    return correction;
}

namespace {

std::vector<double> ComputeSharedNoiseCorrection(const double* inverseSweep, size_t inverseSweepLength,
                                                 const double* window, size_t windowLength, size_t period) {
    std::vector<double> correction(kSpectrumBins, 1.0);
    const size_t w = std::min(windowLength, kSpectrumTransformLength / 2);
    if (inverseSweep == nullptr || inverseSweepLength == 0 || window == nullptr || w == 0)
        return correction;
    // Expected powers, per bin, for white noise through the inverse sweep h:
    // one segment:             sum over tau of Rw(tau) Rh(tau) e^(j w tau)
    // with its earlier twin:   sum over tau of Rw(tau) Rh(P - tau) e^(j w tau)
    // (Rw, Rh: autocorrelations of the window and of h; |tau| < window length).
    const std::vector<double> rw = Autocorrelation(window, w, w);
    const std::vector<double> rh = Autocorrelation(inverseSweep, inverseSweepLength, period + w);
    if (rw.empty() || rh.empty())
        return correction;
    const size_t n = kSpectrumTransformLength;
    FftwBuffer<double> own(n), shared(n);
    FftwBuffer<fftw_complex> ownSpectrum(kSpectrumBins), sharedSpectrum(kSpectrumBins);
    const FftwPlan ownPlan =
        FftwPlan::RealToComplex(static_cast<int>(n), own.data(), ownSpectrum.data(), FFTW_ESTIMATE);
    const FftwPlan sharedPlan =
        FftwPlan::RealToComplex(static_cast<int>(n), shared.data(), sharedSpectrum.data(), FFTW_ESTIMATE);
    if (!ownPlan || !sharedPlan)
        return correction;
    const auto rhAt = [&](int64_t lag) {
        const size_t index = static_cast<size_t>(std::abs(lag));
        return index < rh.size() ? rh[index] : 0.0;
    };
    const int64_t p = static_cast<int64_t>(period);
    for (int64_t tau = -static_cast<int64_t>(w) + 1; tau < static_cast<int64_t>(w); ++tau) {
        const size_t slot = static_cast<size_t>((tau + static_cast<int64_t>(n)) % static_cast<int64_t>(n));
        const double rwTau = rw[static_cast<size_t>(std::abs(tau))];
        own[slot] = rwTau * rhAt(tau);
        shared[slot] = rwTau * rhAt(p - tau);
    }
    ownPlan.Execute();
    sharedPlan.Execute();
    for (size_t k = 0; k < kSpectrumBins; ++k) {
        const double single = ownSpectrum[k][0];
        const double difference = single - sharedSpectrum[k][0];
        // Where the two are far apart the difference carries little noise;
        // never let the correction grow without bound there.
        if (single > 0.0)
            correction[k] = single / std::max(difference, 0.1 * single);
    }
    return correction;
}

} // namespace

std::vector<double> ComputeNoiseSpectrum(const double* deconvolved, size_t deconvolvedLength,
                                         const double* window, size_t windowLength, size_t period,
                                         uint32_t sampleRate, uint32_t skipSeconds, bool doubleSkip,
                                         double scale, const double* inverseSweep,
                                         size_t inverseSweepLength) {
    PeriodLayout layout;
    // Two periods make the first difference; the shortest analysable signal holds more.
    if (LocatePeriods(deconvolved, deconvolvedLength, period, sampleRate, skipSeconds, doubleSkip, layout) !=
            kStageOk ||
        layout.count < 2)
        return {};
    PowerSpectrumSum sum(deconvolved, deconvolvedLength, window, windowLength);
    if (!sum.Valid())
        return {};
    const double drift = DriftOfPeriods(deconvolved, deconvolvedLength, period, sampleRate, layout);
    const double whole = std::floor(drift);
    const int64_t lag = static_cast<int64_t>(period) + static_cast<int64_t>(whole);
    const std::optional<FractionalDelay> delay =
        drift == whole ? std::nullopt : std::optional<FractionalDelay>(std::in_place, drift - whole);
    const int64_t p = static_cast<int64_t>(period);
    for (int64_t k = 1; k < layout.count; ++k)
        sum.AddBackwardDifference(layout.skip + layout.start + (k + 1) * p, lag, delay ? &*delay : nullptr);
    std::vector<double> noise = sum.TakeSum();
    const std::vector<double> correction =
        SharedNoiseCorrection(inverseSweep, inverseSweepLength, window, windowLength, period);
    // K / (K - 1): the sum runs over one segment fewer than the response's.
    const double periods = static_cast<double>(layout.count) / static_cast<double>(layout.count - 1);
    for (size_t k = 0; k < noise.size(); ++k)
        noise[k] = 10.0 * std::log10(scale * periods * correction[k] * noise[k]);
    return noise;
}
