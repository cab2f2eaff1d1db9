/*
 * Turns a context error code into a short English message; unknown codes read as "unknown error".
 */
#include "convolution/ContextError.h"

const char* ContextErrorText(ContextError error) {
    switch (error) {
    case ContextError::None:
        return "no error";
    case ContextError::NotConstructed:
        return "the convolution could not be set up (block size, channels or memory)";
    // Every allocation failure gets the same message.
    case ContextError::NoMemoryForTable:
    case ContextError::NoMemoryForStandIn:
    case ContextError::NoMemoryForChannels:
    case ContextError::NoMemoryForAccumulators:
    case ContextError::NoMemoryForFlatFilter:
        return "out of memory";
    case ContextError::FirstFilterUnreadable:
        return "the first filter could not be read";
    case ContextError::LengthMismatch:
        return "the filters differ in length";
    case ContextError::NoPartitionLayout:
        return "no partition layout fits this filter and block size";
    case ContextError::PartitionRejected:
        return "a filter could not be split into partitions";
    case ContextError::FilterTooShort:
        return "the filter is shorter than one block";
    case ContextError::RateMismatch:
        return "the filters differ in sample rate";
    case ContextError::NoFilter:
        return "no filter was given";
    }
    return "unknown error";
}

const char* ContextErrorText(int code) {
    // The enumerators run without gaps from 0 to NoMemoryForFlatFilter, so any code in that range
    // casts to a valid value.
    if (code < 0 || code > int(ContextError::NoMemoryForFlatFilter))
        return "unknown error";
    return ContextErrorText(ContextError(code));
}
