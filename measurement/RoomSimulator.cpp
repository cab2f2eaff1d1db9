/*
 * Simulates a room by uniformly partitioned overlap-save convolution of a streamed signal with an
 * impulse response. The constructor stores the spectrum of each kBlockLength-sample partition.
 * Process gathers input, and at each full block ProcessBlock transforms the last two blocks into a
 * ring of past spectra, multiplies each partition with the spectrum that many blocks old, sums the
 * products and transforms back. While a block fills, Process plays out the previous result, so
 * output trails input by one block. RecordLoop drives Process offline over a looping signal.
 */
#include "measurement/RoomSimulator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

RoomSimulator::RoomSimulator(const std::vector<double>& impulseResponse)
    : mImpulseResponseLength(impulseResponse.size()),
      mPartitions((impulseResponse.size() + kBlockLength - 1) / kBlockLength), mBins(kBlockLength + 1),
      mTime(2 * kBlockLength), mSpectrum(mBins), mSum(mBins), mInput(2 * kBlockLength, 0.0),
      mOutput(kBlockLength, 0.0) {
    if (impulseResponse.empty())
        throw std::invalid_argument("the room's impulse response is empty");
    const int n = static_cast<int>(2 * kBlockLength);
    mForward = FftwPlan::RealToComplex(n, mTime.data(), mSpectrum.data(), FFTW_ESTIMATE);
    mBackward = FftwPlan::ComplexToReal(n, mSum.data(), mTime.data(), FFTW_ESTIMATE);
    if (!mForward || !mBackward)
        throw std::runtime_error("no FFTW plan for the room simulation");

    // Overlap-save takes the second half of each backward transform, which
    // FFTW leaves unnormalised: the partitions carry the 1 / (2 block).
    const double scale = 1.0 / (2.0 * kBlockLength);
    // Each partition fills the first half of a zero-padded two-block transform, so the second half
    // of each backward transform is free of wrap-around; a 2500-sample response gives three
    // partitions, the last holding 452 samples.
    for (size_t p = 0; p < mPartitions; ++p) {
        std::fill(mTime.begin(), mTime.end(), 0.0);
        const size_t first = p * kBlockLength;
        const size_t last = std::min(first + kBlockLength, impulseResponse.size());
        for (size_t i = first; i < last; ++i)
            mTime[i - first] = impulseResponse[i] * scale;
        mForward.Execute();
        FftwBuffer<fftw_complex> partition(mBins);
        std::memcpy(partition.data(), mSpectrum.data(), mBins * sizeof(fftw_complex));
        mRoom.push_back(std::move(partition));
        // The ring holds one input spectrum per partition.
        mHistory.emplace_back(mBins);
    }
}

void RoomSimulator::SetNoise(double rmsDbfs, uint32_t seed) {
    // For example, -60 dBFS gives an RMS of 0.001.
    mNoiseRms = std::isinf(rmsDbfs) && rmsDbfs < 0 ? 0.0 : std::pow(10.0, rmsDbfs / 20.0);
    mNoiseGenerator.seed(seed);
    // Resetting drops any value the distribution kept from before, so a seed repeats its noise.
    mNoise.reset();
}

void RoomSimulator::Reset() {
    std::fill(mInput.begin(), mInput.end(), 0.0);
    std::fill(mOutput.begin(), mOutput.end(), 0.0);
    for (FftwBuffer<fftw_complex>& spectrum : mHistory)
        std::fill_n(reinterpret_cast<double*>(spectrum.data()), 2 * mBins, 0.0);
    mNewest = 0;
    mFill = 0;
}

void RoomSimulator::Process(const float* input, float* output, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // The last ProcessBlock filled this slot from the inputs one block back; before the first
        // block it holds zeros.
        double value = mGain * mOutput[mFill];
        if (mNoiseRms > 0.0)
            value += mNoiseRms * mNoise(mNoiseGenerator);
        output[i] = static_cast<float>(value);
        mInput[kBlockLength + mFill] = input[i];
        if (++mFill == kBlockLength) {
            ProcessBlock();
            mFill = 0;
        }
    }
}

void RoomSimulator::ProcessBlock() {
    std::copy(mInput.begin(), mInput.end(), mTime.begin());
    // The newest block moves to the first half, ready to pair with the next one.
    std::copy(mInput.begin() + kBlockLength, mInput.end(), mInput.begin());
    mForward.Execute();
    mNewest = (mNewest + 1) % mPartitions;
    std::memcpy(mHistory[mNewest].data(), mSpectrum.data(), mBins * sizeof(fftw_complex));

    // Partition p meets the input spectrum p blocks old.
    std::fill_n(reinterpret_cast<double*>(mSum.data()), 2 * mBins, 0.0);
    for (size_t p = 0; p < mPartitions; ++p) {
        // Adding mPartitions before subtracting keeps the unsigned index from wrapping below zero.
        const fftw_complex* x = mHistory[(mNewest + mPartitions - p) % mPartitions].data();
        const fftw_complex* h = mRoom[p].data();
        fftw_complex* y = mSum.data();
        for (size_t k = 0; k < mBins; ++k) {
            y[k][0] += x[k][0] * h[k][0] - x[k][1] * h[k][1];
            y[k][1] += x[k][0] * h[k][1] + x[k][1] * h[k][0];
        }
    }
    mBackward.Execute();
    // The first half of the circular result is wrapped; only the second half is the true
    // convolution.
    std::copy(mTime.begin() + kBlockLength, mTime.end(), mOutput.begin());
}

std::vector<float> RoomSimulator::RecordLoop(const std::vector<float>& signal, size_t startOffset,
                                             size_t count) {
    // An empty signal yields silence without touching the simulator's state.
    if (signal.empty())
        return std::vector<float>(count, 0.0f);
    Reset();
    // Play the room's whole memory of the loop before the first sample kept,
    // and let the block of latency pass.
    const size_t history = mImpulseResponseLength - 1;
    const size_t skipped = history + kBlockLength;
    // Starts history samples before startOffset, wrapping: a length of 48000, a response of 2048
    // and an offset of 100 give position 46053, and 3071 outputs are then dropped.
    size_t position = (startOffset % signal.size() + signal.size() - history % signal.size()) % signal.size();

    std::vector<float> recording(count);
    std::vector<float> input(kBlockLength);
    std::vector<float> output(kBlockLength);
    size_t produced = 0; // output samples so far, the skipped ones included
    while (produced < skipped + count) {
        const size_t chunk = std::min(kBlockLength, skipped + count - produced);
        for (size_t i = 0; i < chunk; ++i) {
            input[i] = signal[position];
            position = position + 1 == signal.size() ? 0 : position + 1;
        }
        Process(input.data(), output.data(), chunk);
        for (size_t i = 0; i < chunk; ++i)
            if (produced + i >= skipped)
                recording[produced + i - skipped] = output[i];
        produced += chunk;
    }
    return recording;
}
