#pragma once

#include "core/FftwBuffer.h"
#include "measurement/FftwPlan.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// What a microphone hears in a room: the signal sent to the loudspeaker,
// convolved with the room's impulse response, scaled, plus white noise.
//
// Process() streams (uniformly partitioned overlap-save, one block of
// latency) and neither allocates nor locks, so a real-time thread may call it;
// everything is sized and planned in the constructor. One thread at a time.
class RoomSimulator {
public:
    static constexpr size_t kBlockLength = 1024; // partition size, and the latency in samples

    // impulseResponse: the room at the signal's sample rate; must not be empty.
    explicit RoomSimulator(const std::vector<double>& impulseResponse);

    void SetGain(double gain) { mGain = gain; }
    // White Gaussian noise of the given RMS level relative to full scale 1.0;
    // the seed makes it repeatable. -infinity turns the noise off.
    void SetNoise(double rmsDbfs, uint32_t seed);

    // Output sample i is the room's answer to input sample i - kBlockLength.
    void Process(const float* input, float* output, size_t count);
    // Silence in the room: clears the convolution's history (not the noise).
    void Reset();

    size_t ImpulseResponseLength() const { return mImpulseResponseLength; }

    // Offline: count samples of the steady state while signal loops forever,
    // the first one heard when signal[startOffset] is played (the room's
    // history before it included). Resets the convolution first.
    std::vector<float> RecordLoop(const std::vector<float>& signal, size_t startOffset, size_t count);

private:
    void ProcessBlock();

    size_t mImpulseResponseLength;
    size_t mPartitions;                             // blocks of the impulse response
    size_t mBins;                                   // bins of a 2-block real transform
    std::vector<FftwBuffer<fftw_complex>> mRoom;    // spectrum of each partition, with 1 / (2 block)
    std::vector<FftwBuffer<fftw_complex>> mHistory; // spectra of the last input blocks, a ring
    size_t mNewest = 0;                             // ring index of the newest input spectrum
    FftwBuffer<double> mTime;                       // two input blocks, then the convolved block
    FftwBuffer<fftw_complex> mSpectrum;             // transform of mTime
    FftwBuffer<fftw_complex> mSum;                  // the convolved block's spectrum
    std::vector<double> mInput;                     // the last two input blocks
    std::vector<double> mOutput;                    // the block being played out
    size_t mFill = 0;                               // samples of the current block taken so far
    FftwPlan mForward;
    FftwPlan mBackward;
    double mGain = 1.0;
    double mNoiseRms = 0.0;
    std::mt19937 mNoiseGenerator;
    std::normal_distribution<double> mNoise;
};
