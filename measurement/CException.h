#pragma once

#include <cstdint>

// Base of the exceptions of the signal-processing layer: each carries one
// numeric error code.
class CException {
public:
    virtual ~CException() = default;
    virtual int32_t GetErrorCode() const = 0;
};
