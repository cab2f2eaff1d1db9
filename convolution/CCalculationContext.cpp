/*
 * Builds filter chains on the control thread and runs them on the audio thread. SetFilters
 * converts the taps and CollectFilters checks lengths and rates, filling in unreadable entries.
 * SetPendingFilters adds unit filters for missing entries. ReCreatePartitions lays out the
 * partitions and publishes the chain in the pending slot. Calculate takes a ready chain with
 * SwapPendingPartitions, then either filters through the accumulators and partitions or passes
 * samples straight through, always by way of the FIFO. Between calls the FIFO holds s - mFill
 * samples, which keeps the output exactly one block late.
 */
#include "convolution/CCalculationContext.h"

#include "convolution/CPartitionFactory.h"
#include "core/SampleConversions.h"
#include "core/SampleScales.h"

#include <algorithm>
#include <climits>
#include <new>
#include <thread>
#include <utility>

namespace {

// A tap of the filter scale as the convolver's float (unity 1.0), with the
// numbers a filter file would give: truncated to an integer that keeps its low 24 bits.
float ConvertTap(double tap) {
    return float(double(WrapToInt24(TruncateToInt32(tap))) / kFilterScaleUnity);
}

// Returns null on failure instead of throwing, and leaves the values uninitialised; every caller
// fills or copies over them.
std::unique_ptr<float[]> NewFloats(size_t count) {
    return std::unique_ptr<float[]>(new (std::nothrow) float[count]);
}

} // namespace

// The two unnamed ints are ignored. The FIFO starts with its write position one block ahead of its
// read position, so the first s samples popped are zeros; this is the one-block delay. Any failure
// sets mHasErrors, after which Calculate returns false and leaves the output alone.
CCalculationContext::CCalculationContext(int blockSize, int channels, int, int)
    : mPlanningBlockSize(blockSize), mBlockSize(blockSize), mChannels(channels) {
    if (blockSize < 1 || blockSize > kMaxBlockSize || channels < 1) {
        mHasErrors = true;
        mLastContextError = int(ContextError::NotConstructed);
        return;
    }
    try {
        mFifo = std::make_unique<CBuffer>(kFifoCapacity, channels, blockSize);
        mInputCursors.resize(size_t(channels));
    } catch (const std::bad_alloc&) {
        mFifo.reset();
    }
    if (!mFifo || !mFifo->IsOk()) {
        mHasErrors = true;
        mLastContextError = int(ContextError::NotConstructed);
    }
}

CCalculationContext::~CCalculationContext() = default;

// Records the code and returns false, so a failing step can end with return Fail(...).
bool CCalculationContext::Fail(ContextError error) {
    mLastContextError = int(error);
    return false;
}

bool CCalculationContext::SetFilters(const double* const* taps, const uint32_t* lengths,
                                     const uint32_t* sampleRates, int count) {
    // A negative count, or null tables with a count above 0, fail before anything is read. A count
    // of 0 goes on and ends as NoFilter.
    if (count < 0 || (count > 0 && (taps == nullptr || lengths == nullptr || sampleRates == nullptr)))
        return Fail(ContextError::NoFilter);
    return CollectFilters(count, [&](int i) -> std::optional<LoadedFilter> {
        if (taps[i] == nullptr)
            return std::nullopt;
        LoadedFilter filter;
        filter.length = lengths[i];
        filter.sampleRate = sampleRates[i];
        // A length beyond int is not allocated; its taps stay null, so CollectFilters treats the
        // entry as unreadable, the same as a failed allocation.
        if (lengths[i] <= uint32_t(INT_MAX))
            filter.taps = NewFloats(lengths[i]);
        if (filter.taps) {
            for (uint32_t k = 0; k < lengths[i]; ++k)
                filter.taps[k] = ConvertTap(taps[i][k]);
        }
        return filter;
    });
}

bool CCalculationContext::CollectFilters(int count,
                                         const std::function<std::optional<LoadedFilter>(int)>& read) {
    FilterTable table;
    try {
        table.resize(size_t(count));
    } catch (const std::bad_alloc&) {
        return Fail(ContextError::NoMemoryForTable);
    }
    // length and rate come from the first readable filter, and every later filter must match them.
    int length = 0;
    uint32_t rate = 0;
    bool missing = false;
    bool loaded = false;
    bool failed = false;
    int first = -1; // index of the first filter read
    for (int i = 0; i < count && !failed; ++i) {
        std::optional<LoadedFilter> filter = read(i);
        if (!filter) {
            missing = true;
            continue;
        }
        int filterLength = int(std::min<uint32_t>(filter->length, INT_MAX));
        // Example: the entries {missing, 1024 taps at 48000, unreadable} make entry 1 the first,
        // turn entry 2 into a copy of it with 1024 taps at 48000, and leave entry 0 marked missing
        // for SetPendingFilters. An unreadable entry before any readable one fails the whole set.
        if (!filter->taps) {
            if (first < 0) {
                failed = !Fail(ContextError::FirstFilterUnreadable);
                break;
            }
            // An unreadable filter stands in as a copy of the first one.
            filter->taps = NewFloats(size_t(length));
            if (!filter->taps) {
                failed = !Fail(ContextError::NoMemoryForStandIn);
                break;
            }
            std::copy_n(table[size_t(first)].get(), length, filter->taps.get());
            filterLength = length;
            filter->sampleRate = rate;
        }
        if (first < 0) {
            first = i;
            length = filterLength;
            rate = filter->sampleRate;
        } else if (filterLength != length) {
            failed = !Fail(ContextError::LengthMismatch);
            break;
        } else if (filter->sampleRate != rate) {
            failed = !Fail(ContextError::RateMismatch);
            break;
        }
        // After the loop, the table holds null only for missing entries.
        table[size_t(i)] = std::move(filter->taps);
        loaded = true;
    }
    // On failure the code is already recorded and the table is dropped; mFilters stays as it was.
    return SetPendingFilters(loaded, failed, missing, std::move(table), length, long(rate), count);
}

bool CCalculationContext::SetPendingFilters(bool loaded, bool failed, bool missing, FilterTable newFilters,
                                            int length, long sampleRate, int count) {
    // A filter that could not be read keeps its own code rather than "no filter at all".
    if (failed)
        return false;
    // Nothing was readable: either count was 0 or every entry was missing.
    if (!loaded)
        return Fail(ContextError::NoFilter);
    // Each missing entry becomes a unit impulse (1.0 at tap 0, zeros after), which passes its
    // channel through with only the delay.
    if (missing) {
        for (auto& filter : newFilters) {
            if (filter)
                continue;
            filter = NewFloats(size_t(length));
            if (!filter)
                return Fail(ContextError::NoMemoryForFlatFilter);
            std::fill_n(filter.get(), length, 0.0f);
            if (length > 0)
                filter[0] = 1.0f;
        }
    }
    // The new filters are stored before the partitions are laid out, and they stay stored even if
    // that step fails.
    mFilters = std::move(newFilters);
    mFilterLength = length;
    mSampleRate = uint32_t(sampleRate);
    mFilterCount = count;
    // mPlanningBlockSize holds the smallest block size of the last prepared chain, so a new filter
    // set is laid out on that block size.
    return ReCreatePartitions(mPlanningBlockSize, int(mSizeCap));
}

bool CCalculationContext::ReCreatePartitions(int blockSize, int sizeCap) {
    // Each filter must be at least one block long.
    if (mFilterLength < blockSize || mFilters.empty() || !mFilters[0])
        return Fail(ContextError::FilterTooShort);
    Chain chain;
    {
        // The factory lays out the partitions from filter 0, and its smallest block size becomes
        // the chain's s.
        const CPartitionFactory factory(mFilters[0].get(), mFilterLength, blockSize, mChannels, sizeCap);
        chain.partitions = factory.CreatePartitions();
        chain.blockSize = factory.GetSmallestBlockSize();
    }
    // The FIFO must hold a block plus a useful call.
    if (chain.partitions.empty() || chain.blockSize > kMaxBlockSize)
        return Fail(ContextError::NoPartitionLayout);
    // Filters 1 and up, for as many channels as have one, are handed to the partitions piece by
    // piece. With partition lengths 256, 256 and 512, for example, channel i's taps are taken from
    // offsets 0, 256 and 512.
    for (int i = 1; i < mChannels && i < mFilterCount; ++i) {
        int position = 0;
        for (auto& partition : chain.partitions) {
            if (!partition->SetFilter(mFilters[size_t(i)].get() + position, i))
                return Fail(ContextError::PartitionRejected);
            position += partition->GetLength();
        }
    }
    try {
        // The accumulators gather the samples of an unfinished block, s per channel; the views
        // present them as a channel table for CalculatePartition.
        chain.accumulators.resize(size_t(mChannels));
        chain.accumulatorViews.resize(size_t(mChannels));
    } catch (const std::bad_alloc&) {
        return Fail(ContextError::NoMemoryForChannels);
    }
    try {
        for (size_t c = 0; c < size_t(mChannels); ++c) {
            chain.accumulators[c].assign(size_t(chain.blockSize), 0.0f);
            chain.accumulatorViews[c] = chain.accumulators[c].data();
        }
    } catch (const std::bad_alloc&) {
        return Fail(ContextError::NoMemoryForAccumulators);
    }
    chain.sizeCap = uint32_t(sizeCap);

    // Claims the slot before the new chain moves in: this withdraws an earlier offer not yet
    // taken, or frees a chain the audio thread parked there.
    FreePendingPartitions();
    mPending = std::move(chain);
    mPlanningBlockSize = mPending.blockSize;
    // Release: the audio thread sees the complete chain once it sees the flag.
    mPendingState.store(kPendingReady, std::memory_order_release);
    return true;
}

void CCalculationContext::ClaimPendingSlot() {
    // Empty means the control thread owns mPending. Ready is withdrawn by setting it back to
    // Empty. Taking is waited out with a yield. A failed compare-and-swap reloads state, and the
    // loop checks again.
    for (;;) {
        int state = mPendingState.load(std::memory_order_acquire);
        if (state == kPendingEmpty)
            return;
        // Withdraw an offer not yet taken; the acquire pairs with nothing the audio wrote, so it is enough.
        if (state == kPendingReady &&
            mPendingState.compare_exchange_strong(state, kPendingEmpty, std::memory_order_acquire))
            return;
        // The audio thread is exchanging the slot right now; it finishes without waiting on us.
        std::this_thread::yield();
    }
}

// Assigning an empty Chain frees the old partitions and accumulators on this thread.
void CCalculationContext::FreePendingPartitions() {
    ClaimPendingSlot();
    mPending = Chain();
}

bool CCalculationContext::SwapPendingPartitions(bool freeOld) {
    int expected = kPendingReady;
    // The relaxed load skips the compare-and-swap on the usual call, when nothing is pending; the
    // acquire of the exchange pairs with the release in ReCreatePartitions.
    if (mPendingState.load(std::memory_order_relaxed) != kPendingReady ||
        !mPendingState.compare_exchange_strong(expected, kPendingTaking, std::memory_order_acquire))
        return false;
    // The old active chain ends up in mPending, parked for the control thread to free.
    std::swap(mActive, mPending);
    mBlockSize = mActive.blockSize;
    // Samples waiting in the old chain's accumulators are dropped. The FIFO reset below zeroes the
    // rings and puts the write position s ahead again, so the output restarts with one block of
    // silence at the new s.
    mFill = 0;
    mActivePartitionCount.store(int(mActive.partitions.size()), std::memory_order_relaxed);
    // Before the slot reads empty again, so that HasActiveFilter never sees neither.
    mFilterActive.store(true, std::memory_order_relaxed);
    // Release: the control thread sees the parked chain complete before it frees it.
    mPendingState.store(kPendingEmpty, std::memory_order_release);
    // Calculate passes false here, so freeing stays on the control thread.
    if (freeOld)
        FreePendingPartitions();
    if (mFifo)
        mFifo->Reset(mBlockSize);
    return true;
}

bool CCalculationContext::HasActiveFilter() const {
    // A chain waits or is being taken; once the audio side empties the slot
    // (release), the flag it set before is visible here (acquire).
    if (mPendingState.load(std::memory_order_acquire) != kPendingEmpty)
        return true;
    return mFilterActive.load(std::memory_order_relaxed);
}

bool CCalculationContext::Calculate(const float* const* input, float* const* output, int count, bool bypass) {
    if (mHasErrors)
        return false;
    // Larger calls run in pieces the FIFO can hold; the output stream is the same.
    int done = 0;
    bool filtered = false;
    do {
        // Chunks are at most kFifoCapacity - kMaxBlockSize = 65536 samples, so the FIFO holds at
        // most s + 65536 <= 131072 samples before the pop. Example: a count of 150000 runs chunks
        // of 65536, 65536 and 18928; a count of 0 runs once with a chunk of 0. The result returned
        // is that of the last chunk.
        const int chunk = std::min(std::max(count - done, 0), kFifoCapacity - kMaxBlockSize);
        for (size_t c = 0; c < size_t(mChannels); ++c)
            mInputCursors[c] = input[c] + done;
        // Both bypass and the absence of a chain pass the samples through. A chain waiting in the
        // slot already counts as active, and it is taken by the swap below.
        if (bypass || !HasActiveFilter()) {
            filtered = PassThrough(chunk, output, done);
        } else {
            SwapPendingPartitions(false);
            Filter(chunk, output, done);
            filtered = true;
        }
        done += chunk;
    } while (done < count);
    return filtered;
}

bool CCalculationContext::PassThrough(int count, float* const* output, int outputOffset) {
    // Samples still in the accumulators go out unfiltered first, so none are lost and the FIFO
    // again holds exactly s samples, one block of delay.
    if (mFill != 0) {
        for (size_t c = 0; c < size_t(mChannels); ++c)
            mFifo->Push(int(c), mActive.accumulators[c].data(), mFill);
        mFill = 0;
    }
    for (size_t c = 0; c < size_t(mChannels); ++c) {
        // Push comes before pop for each channel, so with in-place buffers input c is read before
        // output c is written.
        mFifo->Push(int(c), mInputCursors[c], count);
        mFifo->Pop(int(c), output[c] + outputOffset, count);
    }
    return false;
}

void CCalculationContext::Filter(int count, float* const* output, int outputOffset) {
    const int s = mBlockSize;
    int remaining = count;
    // Example with s 256, mFill 200 and count 400: 56 samples complete the accumulated block, one
    // block of 256 runs straight from the input, and 88 stay in the accumulators. The FIFO goes
    // from 56 samples to 56 + 512 - 400 = 168, which is 256 - 88.
    if (mFill + count >= s) {
        if (mFill != 0) {
            const int missing = s - mFill;
            for (size_t c = 0; c < size_t(mChannels); ++c) {
                std::copy_n(mInputCursors[c], missing, mActive.accumulators[c].data() + mFill);
                mInputCursors[c] += missing;
            }
            CalculatePartition(mActive.accumulatorViews.data(), s);
            remaining -= missing;
            mFill = 0;
        }
        // Whole blocks run from the caller's input without being copied.
        while (remaining >= s) {
            CalculatePartition(mInputCursors.data(), s);
            for (auto& cursor : mInputCursors)
                cursor += s;
            remaining -= s;
        }
    }
    for (size_t c = 0; c < size_t(mChannels); ++c)
        std::copy_n(mInputCursors[c], remaining, mActive.accumulators[c].data() + mFill);
    mFill += remaining;
    // All input has been consumed before the pops write the output, which keeps in-place calls
    // correct.
    for (size_t c = 0; c < size_t(mChannels); ++c)
        mFifo->Pop(int(c), output[c] + outputOffset, count);
}

// Partition 0's result for this block goes straight to the FIFO; the other partitions then take
// the same block, from the highest index down.
void CCalculationContext::CalculatePartition(const float* const* block, int blockSize) {
    auto& partitions = mActive.partitions;
    if (partitions.empty())
        return;
    partitions[0]->Calculate(block, blockSize);
    float* const* result = partitions[0]->GetCalculatedData();
    for (int c = 0; c < mChannels; ++c)
        mFifo->Push(c, result[c], blockSize);
    for (size_t i = partitions.size() - 1; i >= 1; --i)
        partitions[i]->Calculate(block, blockSize);
}

// Partitions are always cleared. A full clear also drops the waiting samples and refills the FIFO
// with one block of zeros; without a FIFO, that part is skipped.
void CCalculationContext::Clear(bool full) {
    for (auto& partition : mActive.partitions)
        partition->Clear();
    if (!full || mHasErrors)
        return;
    for (auto& accumulator : mActive.accumulators)
        std::fill(accumulator.begin(), accumulator.end(), 0.0f);
    mFill = 0;
    mFifo->Reset(mBlockSize);
}
