#include "audio/StreamResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr int kTableResolution = 512;  // kernel points per input sample
constexpr int kHalfTapsAtUnity = 24;   // half length when not downsampling
constexpr double kKaiserBeta = 9.0;    // about 90 dB stop-band attenuation
constexpr double kPassFraction = 0.91; // cutoff as a fraction of the lower Nyquist

double BesselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1e-12)
            break;
    }
    return sum;
}

} // namespace

bool StreamResampler::setup(double inputRate, double outputRate, size_t maxOutputFrames) {
    if (!(inputRate > 0) || !(outputRate > 0) || maxOutputFrames == 0)
        return false;
    mMaxOutputFrames = maxOutputFrames;
    mPassthrough = inputRate == outputRate;
    mStep = inputRate / outputRate;
    mCutoff = kPassFraction * std::min(1.0, outputRate / inputRate);
    // Downsampling widens the kernel in input samples to keep its sharpness.
    mHalfTaps = int(std::ceil(kHalfTapsAtUnity / std::min(1.0, outputRate / inputRate)));

    const int points = mHalfTaps * kTableResolution;
    mTable.assign(size_t(points) + 2, 0.0f);
    mWeights.assign(2 * size_t(mHalfTaps), 0.0f);
    const double norm = BesselI0(kKaiserBeta);
    for (int k = 0; k <= points; ++k) {
        const double x = double(k) / kTableResolution;
        const double r = x / mHalfTaps;
        const double window = BesselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / norm;
        const double arg = std::numbers::pi * mCutoff * x;
        const double sinc = x == 0.0 ? 1.0 : std::sin(arg) / arg;
        mTable[size_t(k)] = float(mCutoff * sinc * window);
    }
    const size_t capacity = size_t(std::ceil(double(maxOutputFrames) * mStep)) + 2 * size_t(mHalfTaps) + 4;
    mHistory.assign(2 * capacity, 0.0f);
    reset();
    return true;
}

void StreamResampler::reset() {
    std::fill(mHistory.begin(), mHistory.end(), 0.0f);
    // Start with half a kernel of silence so the first output frame has its
    // past; this delays the stream by mHalfTaps input frames.
    mHistoryFrames = size_t(mHalfTaps);
    mPosition = 0.0;
}

void StreamResampler::computeWeights(double frac) {
    // Tap m (from -H + 1 to H) weighs the kernel at |m - frac|; on each side of
    // the centre the table is read at a fixed step with one fraction.
    const int halfTaps = mHalfTaps;
    const float* table = mTable.data();
    float* weights = mWeights.data();
    const double before = frac * kTableResolution; // m <= 0: |x| = frac - m
    const size_t beforeIndex = size_t(before);
    const float beforeFraction = float(before - double(beforeIndex));
    for (int m = 0; m < halfTaps; ++m) {
        const size_t i = beforeIndex + size_t(m) * kTableResolution;
        weights[halfTaps - 1 - m] = table[i] + beforeFraction * (table[i + 1] - table[i]);
    }
    const double after = (1.0 - frac) * kTableResolution; // m >= 1: |x| = m - frac
    const size_t afterIndex = size_t(after);
    const float afterFraction = float(after - double(afterIndex));
    for (int m = 1; m <= halfTaps; ++m) {
        const size_t i = afterIndex + size_t(m - 1) * kTableResolution;
        weights[halfTaps - 1 + m] = table[i] + afterFraction * (table[i + 1] - table[i]);
    }
}

void StreamResampler::process(Pull pull, void* context, float* left, float* right, size_t outFrames) {
    outFrames = std::min(outFrames, mMaxOutputFrames);
    if (mPassthrough) {
        // Pull straight into the history buffer and split the channels.
        pull(context, mHistory.data(), outFrames);
        for (size_t n = 0; n < outFrames; ++n) {
            left[n] = mHistory[2 * n];
            right[n] = mHistory[2 * n + 1];
        }
        return;
    }
    // Output frame j sits at input time mPosition + j * mStep (relative to
    // mHistory[0], offset by the half kernel) and needs input up to there + mHalfTaps.
    const double last = mPosition + double(outFrames - 1) * mStep;
    const size_t needed = size_t(std::floor(last)) + 2 * size_t(mHalfTaps) + 1;
    if (needed > mHistoryFrames) {
        pull(context, mHistory.data() + 2 * mHistoryFrames, needed - mHistoryFrames);
        mHistoryFrames = needed;
    }
    const size_t taps = 2 * size_t(mHalfTaps);
    for (size_t j = 0; j < outFrames; ++j) {
        const double t = mPosition + double(j) * mStep + mHalfTaps; // centre in history frames
        const double centre = std::floor(t);
        computeWeights(t - centre);
        const float* input = mHistory.data() + 2 * (size_t(centre) - size_t(mHalfTaps) + 1);
        float l = 0.0f, r = 0.0f;
        for (size_t k = 0; k < taps; ++k) {
            l += mWeights[k] * input[2 * k];
            r += mWeights[k] * input[2 * k + 1];
        }
        left[j] = l;
        right[j] = r;
    }
    // Keep only what the next call still needs.
    const double next = mPosition + double(outFrames) * mStep;
    const size_t drop = std::min(size_t(std::floor(next)), mHistoryFrames);
    std::memmove(mHistory.data(), mHistory.data() + 2 * drop, sizeof(float) * 2 * (mHistoryFrames - drop));
    mHistoryFrames -= drop;
    mPosition = next - double(drop);
}
