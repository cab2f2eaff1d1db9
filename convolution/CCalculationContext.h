#pragma once

#include "convolution/CBuffer.h"
#include "convolution/CPartition.h"
#include "convolution/ContextError.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Multi-channel real-time FIR filter: one filter per channel, partitioned FFT
// convolution, output delayed by exactly one block for any pattern of call sizes.
//
// Threads:
// - Control thread: construction, SetFilters, SetPendingFilters,
//   ReCreatePartitions, FreePendingPartitions, Clear, destruction and the
//   getters other than HasActiveFilter/FilterPartCnt read only control state.
//   It plans, allocates and frees; it may wait (briefly) for the audio side.
// - Audio thread: Calculate (one call at a time). It never waits, allocates,
//   plans or frees: it takes a ready pending chain with one compare-and-swap
//   and parks the chain it replaces in the pending slot, where the control
//   thread frees it at its next SetFilters or at destruction.
// - Clear and destruction must not overlap Calculate; the owner serialises them.
// - HasActiveFilter and FilterPartCnt may be called from any thread.
class CCalculationContext {
public:
    // A table of filters; a null entry means no filter for that channel.
    using FilterTable = std::vector<std::unique_ptr<float[]>>;

    CCalculationContext(int blockSize, int channels, int unused1 = 0, int unused2 = 0);
    virtual ~CCalculationContext();
    CCalculationContext(const CCalculationContext&) = delete;
    CCalculationContext& operator=(const CCalculationContext&) = delete;

    // taps: count pointers (null: no filter), each lengths[i] values of the
    // filter scale (kFilterScaleUnity is unity). True when a pending chain was
    // prepared. The variants that read filter files are in filters/FilterFileContext.h.
    bool SetFilters(const double* const* taps, const uint32_t* lengths, const uint32_t* sampleRates,
                    int count);
    bool SetPendingFilters(bool loaded, bool failed, bool missing, FilterTable newFilters, int length,
                           long sampleRate, int count);

    // One filter as a SetFilters variant reads it; null taps: it could not be read.
    struct LoadedFilter {
        std::unique_ptr<float[]> taps;
        uint32_t length = 0;
        uint32_t sampleRate = 0;
    };
    // The steps every SetFilters variant shares: read(i) gives entry i's filter,
    // or nothing when the entry has none. Checks the filters, stands in for
    // unreadable ones, then continues with SetPendingFilters.
    bool CollectFilters(int count, const std::function<std::optional<LoadedFilter>(int)>& read);
    bool ReCreatePartitions(int blockSize, int sizeCap);
    // freeOld frees the replaced chain at once (never from the audio thread).
    bool SwapPendingPartitions(bool freeOld);
    void FreePendingPartitions();

    // True when filtered, false when passed through. input and output may be the same buffers.
    bool Calculate(const float* const* input, float* const* output, int count, bool bypass);
    bool Calculate(const float* const* input, float* const* output, int count) {
        return Calculate(input, output, count, false);
    }
    void CalculatePartition(const float* const* block, int blockSize);
    void Clear(bool full);
    void Clear() { Clear(true); }

    bool HasErrors() const { return mHasErrors; }
    bool HasActiveFilter() const;
    int GetLastContextError() const { return mLastContextError; } // a ContextError number
    int FilterLength() const { return mFilterLength; }
    int FilterPartCnt() const { return mActivePartitionCount.load(std::memory_order_relaxed); }
    uint32_t FilterSampleRate() const { return mSampleRate; }

    static constexpr int kFifoCapacity = 131072;
    // Largest block the FIFO can delay by while still taking a useful call.
    static constexpr int kMaxBlockSize = kFifoCapacity / 2;

private:
    struct Chain {
        std::vector<std::unique_ptr<CPartition>> partitions; // index order, 0 smallest
        int blockSize = 0;                                   // s of this layout
        uint32_t sizeCap = 0;                                // as handed to the factory
        std::vector<std::vector<float>> accumulators;        // s floats per channel
        std::vector<const float*> accumulatorViews;          // the same, as a channel table
    };
    enum PendingState : int { kPendingEmpty, kPendingReady, kPendingTaking };

    bool Fail(ContextError error);
    void ClaimPendingSlot();
    bool PassThrough(int count, float* const* output, int outputOffset);
    void Filter(int count, float* const* output, int outputOffset);

    // Control thread.
    FilterTable mFilters;       // current taps per filter, owned
    int mFilterLength = 0;      // taps per filter
    uint32_t mSampleRate = 0;   // shared by the filters
    int mFilterCount = 0;       // entries of mFilters
    int mPlanningBlockSize = 0; // requested block size of the next layout: s of the last prepared chain
    int mLastContextError = 0;  // code of the last failure
    // Audio thread.
    Chain mActive;                           // the chain Calculate runs
    int mBlockSize = 0;                      // s: samples per partition step
    std::unique_ptr<CBuffer> mFifo;          // output ring, one block ahead
    std::vector<const float*> mInputCursors; // read positions into the caller's input
    int mFill = 0;                           // samples waiting in the accumulators, 0 .. s-1
    // Hand-over.
    Chain mPending; // prepared chain, or the replaced one parked for the control thread
    std::atomic<int> mPendingState{kPendingEmpty}; // who owns mPending (PendingState)
    std::atomic<bool> mFilterActive{false};        // a chain has been taken
    std::atomic<int> mActivePartitionCount{0};
    // Fixed after construction.
    int mChannels = 0;       // audio channels processed
    uint32_t mSizeCap = 0;   // handed to the factory; always 0
    bool mHasErrors = false; // no FIFO: Calculate leaves the output alone
};
