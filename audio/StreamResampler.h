#pragma once

#include <cstddef>
#include <functional>
#include <vector>

// Streaming sample-rate converter for the player's output: interleaved stereo
// frames at the input rate in, two non-interleaved channels at the output
// rate out. Windowed-sinc interpolation from a finely sampled kernel table.
//
// setup() allocates and runs on the control thread; process() is real-time
// safe as long as outFrames stays within the setup's maximum.
class StreamResampler {
public:
    // Fills exactly frames interleaved stereo frames.
    using Pull = void (*)(void* context, float* interleaved, size_t frames);

    bool setup(double inputRate, double outputRate, size_t maxOutputFrames);
    bool isPassthrough() const { return mPassthrough; }
    size_t maxOutputFrames() const { return mMaxOutputFrames; }

    // Produces outFrames frames in left and right, pulling input as needed.
    void process(Pull pull, void* context, float* left, float* right, size_t outFrames);

    // Forgets buffered input (for a new stream).
    void reset();

private:
    void computeWeights(double frac); // the taps' kernel values for a centre frac past a frame

    bool mPassthrough = true;
    double mStep = 1.0;   // input frames per output frame
    double mCutoff = 1.0; // kernel cutoff relative to the input Nyquist
    int mHalfTaps = 0;    // kernel half length in input samples
    size_t mMaxOutputFrames = 0;
    std::vector<float> mTable;   // kernel at kTableResolution points per input sample
    std::vector<float> mWeights; // kernel values of the taps of one output frame
    std::vector<float> mHistory; // interleaved input frames, oldest first
    size_t mHistoryFrames = 0;   // frames in mHistory
    double mPosition = 0;        // input time of the next output frame, relative to mHistory[0]
};
