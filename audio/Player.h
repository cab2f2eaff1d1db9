#pragma once

#include "audio/FileInfoStruct.h"
#include "audio/MacDevice.h"
#include "audio/PlayerAQStruct.h"
#include "audio/PlayerObserver.h"
#include "audio/PlayerOutputGraph.h"
#include "audio/RefillWorker.h"
#include "control/WakeupNotifier.h"
#include "convolution/CCalculationContext.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class FilterManager;

// Plays one audio file on up to two output channels of a device. The file is
// decoded to 48000 Hz interleaved stereo float in blocks of 2048 frames; the
// user-file player (type 2) copies a mono file into both channels and filters
// every block through its two-channel calculation context; the test-signal
// player (type 1) loops the file unfiltered. Blocks are collected in two
// overhead buffers of 16384 frames, filled ahead of playback: while the
// output plays one, the refill worker fills the other.
//
// Threads:
// - Main thread (with a Qt event loop): construction, settings, play,
//   playingEnded, seeking, the queries. stop() may be called from any thread.
// - Output thread: the stream's callback copies frames from the overhead
//   buffers; when one runs out it posts a refill request and moves on,
//   without allocating, locking or waiting. A buffer is played only once its
//   refill has finished (an atomic flag each); until then the output plays
//   silence and counts an underrun.
// - Refill worker: one thread per player, woken per request; it decodes and
//   filters. Clear on the main thread and Calculate on the worker take
//   mCalculationMutex, so they never overlap.
// - The end of playback reaches the main thread as an atomic flag plus an
//   eventfd wake-up, never as a queued call (which would allocate).
class Player {
public:
    static constexpr int32_t kTestSignalPlayer = 1;
    static constexpr int32_t kUserFilePlayer = 2;
    static constexpr size_t kBlockFrames = 2048;           // one decode and one filter pass
    static constexpr size_t kBlocksPerOverheadBuffer = 8;  // decodes per refill
    static constexpr size_t kOverheadBufferFrames = 16384; // kBlockFrames * kBlocksPerOverheadBuffer
    static constexpr size_t kBytesPerFrame = 8;            // the decode format
    static constexpr uint32_t kNoBuffer = 0xFFFFFFFFu;     // mCurrentOverheadBufferToFillID when none
    // Silence played after the last frame before the stream stops, so that the
    // sound server plays out what it has buffered.
    static constexpr double kOutputDrainSeconds = 0.25;
    static constexpr double kMeterWindowSeconds = 0.05; // the output meter's peak window

    // initWithEngine:filter: — the filter manager is not used.
    Player(PlayerObserver* engine, FilterManager* filter);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    void setPlayerType(int32_t type); // 1 also sets looping
    int32_t playerType() const { return mPlayerType; }
    // Used from the next start; the routing goes back to {0, 1}.
    void setDevice(MacDevice* device);
    MacDevice* device() const { return rDevice; }
    void setMatrix(const int32_t* matrix); // two entries; negative: not routed
    void setMasterVolume(float volume);
    float masterVolume() const { return mMasterVolume; }
    // -1 (left only) to +1 (right only); 0 leaves both sides at unity.
    void setBalance(float balance);
    float balance() const { return mBalance; }
    void setFilePath(const std::string& path);
    // Filter i (taps in the filter scale, 4194304 = unity) applies to decoded channel i.
    void setFilters(const double* const* filters, const uint32_t* filterLengths, const uint32_t* sampleRates,
                    int filterCount);
    void resetCalculationContext();
    void rememberFilePosition();
    // Moves a running playback to this fraction (0 to 1) of the file; nothing while stopped.
    void seekUserFileToPosition(double position);

    void play();
    void stop(); // any thread
    void playingEnded();

    bool isPlaying() const { return mIsPlaying.load(std::memory_order_acquire); }
    const std::string& filePath() const { return mFilePath; }
    bool isFilePathSet() const { return !mFilePath.empty(); }
    const FileInfoStruct* fileInfo() const { return &mInputQueue.mFileInfo; }
    uint64_t currentPacket() const;
    int32_t leftChannelID() const { return mMatrix[0]; }
    int32_t rightChannelID() const { return mMatrix[1]; }

    // Peak of what the output played in its last meter window, mapped like the
    // recorder's meter: 0 at or below -50 dBFS, 1 at full scale. 0 while stopped.
    float outputMeter() const;

    // A refill has been asked for and has not finished.
    bool isRefillPending() const { return mRefill.isBusy(); }
    // Output cycles that found the next overhead buffer not yet refilled, this playback.
    uint64_t underruns() const { return mUnderruns.load(std::memory_order_relaxed); }
    // Interruptions of the sound this playback (or the last one, once it has
    // ended): our underruns plus the times the sound server ran out (main thread).
    uint64_t dropouts() const;
    // The last playback ended because its output stream failed (the device or
    // the sound server went away), not at the end of the file (main thread).
    bool outputLost() const { return mOutputLost; }

    // Steps of the start, public for benchmarks; only while stopped. 0 on success.
    int prepareInputQueue();
    // Decodes (and for the user-file player filters) the overhead buffer due next.
    void fillOverheadBuffer();

private:
    void startPlayback();
    int updateFileInfo();
    void describeFile(const AudioFileDecoder& file, const AudioStreamDescription& format);
    // The file's properties, each logged when it cannot be read.
    static std::string fileFormatAsString(const AudioStreamDescription& format);
    static int64_t fileLengthInPackets(const AudioFileDecoder& file);
    static double overallFileLengthInSeconds(const AudioFileDecoder& file);
    static uint32_t fileBitRate(const AudioFileDecoder& file);
    void resetStream();
    void primeOverheadBuffers();
    int setupOutputGraph();
    bool startOutput();
    void updateMixerVolumes();
    void loadChunkFromFile(size_t count, float* destination);
    void filterOfflineBuffer(float* block);
    void getFramesForOutputGraph(size_t frames, float* destination);
    void renderOutput(float* const* channels, uint32_t channelCount, uint32_t frames);
    void handleWakeup();
    void reportFailure(PlaybackFailure failure);
    void measureOutput(const float* const* channels, uint32_t channelCount, uint32_t frames);

    friend void OutputGraphCallback(void* context, float* const* channels, uint32_t channelCount,
                                    uint32_t frameCount);
    friend void OutputGraphFailedCallback(void* context);
    static void ConverterInput(void* context, float* interleaved, size_t frames);

    // Main thread.
    PlayerObserver* rEngine;                         // start and end of user files
    MacDevice* rDevice = nullptr;                    // output device of the next playback
    std::unique_ptr<PlayerOutputGraph> mOutputGraph; // one per playback
    PlayerAQStruct mInputQueue;                      // decoder state
    std::string mFilePath;
    int32_t mPlayerType = 0;
    int64_t mFilePositionToRemember = 0; // packet to resume from
    bool mShouldRememberFilePosition = false;
    bool mShouldLoop = false;
    bool mIsMonoFile = false;
    std::atomic<bool> mIsPlaying{false};
    std::array<int32_t, 2> mMatrix{0, 1}; // device output of decoded channel 0 and 1
    float mMasterVolume = 1.0f;
    float mBalance = 0.0f;
    bool mFailureReported = false;       // this playback's failure has been told
    uint64_t mStarts = 0;                // playbacks started
    uint64_t mEarlierStreamDropouts = 0; // of this playback's stream up to its last (re)start

    // Refill side: the worker, or the main thread while no output runs.
    std::vector<float> mOfflineAQBuffer;                      // one decoded block
    int64_t mTimestamp = 0;                                   // sample time of the next block since the start
    uint32_t mNextBufferToFill = 0;                           // the buffers are refilled in turn
    bool mDuplicateMono = false;                              // copy channel 0 into channel 1
    bool mFilterOutput = false;                               // filter every block
    bool mDecoderEnded = false;                               // the file has given its last frame
    uint64_t mDecodedAudioFrames = 0;                         // audio (not silence) decoded since the start
    std::unique_ptr<CCalculationContext> mCalculationContext; // 2 channels, blocks of 2048
    std::mutex mCalculationMutex;                             // Calculate against Clear
    std::array<std::vector<float>, 2> mUnfiltered;            // scratch, kBlockFrames each
    std::array<std::vector<float>, 2> mFiltered;              // scratch, kBlockFrames each

    // Shared between the refill and the output.
    std::array<std::vector<float>, 2> mOverheadBuffers; // kOverheadBufferFrames interleaved frames each
    std::array<std::atomic<bool>, 2> mBufferFilled{};   // released by the refill, taken by the output
    std::atomic<uint32_t> mCurrentOverheadBufferToFillID{kNoBuffer}; // being refilled
    std::atomic<int64_t> mEndSampleTime{-1}; // output frames of this playback; -1 while unknown
    std::atomic<int> mFilterTailFrames{0};   // taps of the filters set last
    std::atomic<uint64_t> mUnderruns{0};

    // Output thread while a stream runs; reset by the main thread while none does.
    uint32_t mOverheadByteIndex = 0;       // next frame to play in the current buffer, in bytes
    uint32_t mCurrentOverheadBufferID = 0; // the buffer being played
    int64_t mPlayedFrames = 0;             // frames taken from the buffers this playback
    bool mOutputEnded = false;             // the last frame has been played
    bool mOutputLost = false;              // the stream failed under this playback
    uint64_t mDrainFramesLeft = 0;         // device frames of silence before the end is reported
    uint32_t mMeterWindowFrames = 1;       // device frames per meter window, set before the start
    uint32_t mMeterFrames = 0;             // frames in the open meter window
    float mMeterPeak = 0.0f;               // their peak
    std::atomic<float> mOutputPeak{0.0f};  // the last closed window's peak, read by the main thread

    // Hand-over to the main thread.
    std::atomic<bool> mTeardownPending{false};
    std::atomic<bool> mStreamFailed{false};
    WakeupNotifier mWakeup;

    RefillWorker mRefill; // last: joined before the state it fills goes away
};

// The playback stream's callbacks; context is the Player.
void OutputGraphCallback(void* context, float* const* channels, uint32_t channelCount, uint32_t frameCount);
void OutputGraphFailedCallback(void* context);
