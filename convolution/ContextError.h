#pragma once

// Why the convolution context failed. The numbers are what
// GetLastContextError() reports; callers and logs rely on them.
enum class ContextError : int {
    None = 0,
    NotConstructed = 1,        // block size or channel count out of range, or no memory for the FIFO
    NoMemoryForTable = 2,      // the filter table could not be allocated
    NoMemoryForStandIn = 3,    // an unreadable filter could not be replaced by the first one
    FirstFilterUnreadable = 4, // the first filter given could not be read
    LengthMismatch = 5,        // the filters differ in length
    NoPartitionLayout = 6,     // no partition layout for this filter and block size
    PartitionRejected = 7,     // a partition refused a channel's filter
    NoMemoryForChannels = 8,   // the per-channel accumulator table could not be allocated
    NoMemoryForAccumulators = 9,
    FilterTooShort = 10, // no filter, or shorter than one block
    RateMismatch = 11,   // the filters differ in sample rate
    NoFilter = 12,       // nothing to load: no entry given, or every entry empty
    NoMemoryForFlatFilter = 13,
};

// A short English description, for logs and messages.
const char* ContextErrorText(ContextError error);
const char* ContextErrorText(int code);
