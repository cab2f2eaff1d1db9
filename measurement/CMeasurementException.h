#pragma once

#include "measurement/CException.h"

#include <cstdint>

// Error codes of the measurement record.
inline constexpr int32_t kMeasurementNoResult = 4001;       // out of memory, or a stage gave no result
inline constexpr int32_t kMeasurementNot24Bit = 4002;       // the recording is not 24-bit
inline constexpr int32_t kMeasurementInverseTooLong = 4003; // inverse sweep not shorter than the recording
inline constexpr int32_t kMeasurementNoImpulse = 4004;      // no impulse, or no complete period after it
inline constexpr int32_t kMeasurementNoInterval = 4005;     // no bin loud enough and clear of the noise
inline constexpr int32_t kMeasurementTooNoisy = 4006;       // the interval sinks into the noise somewhere
inline constexpr int32_t kExportCannotOpen = 4008;          // a filter file cannot be opened
inline constexpr int32_t kExportWriteFailed = 4009;         // writing a filter file failed

class CMeasurementException : public CException {
public:
    explicit CMeasurementException(int32_t errorCode) : mErrorCode(errorCode) {}
    int32_t GetErrorCode() const override;
    ~CMeasurementException() override = default;

private:
    int32_t mErrorCode;
};

// What an error code of the measurement record means, in one short English
// phrase ("unknown error" for any other code).
const char* MeasurementErrorText(int32_t errorCode);
