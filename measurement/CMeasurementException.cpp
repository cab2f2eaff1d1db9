/*
 * Reads back the code an exception carries and maps each measurement error code to one short
 * English phrase.
 */
#include "measurement/CMeasurementException.h"

int32_t CMeasurementException::GetErrorCode() const {
    return mErrorCode;
}

const char* MeasurementErrorText(int32_t errorCode) {
    switch (errorCode) {
    case kMeasurementNoResult:
        return "the analysis produced no result (out of memory or missing reference signals)";
    case kMeasurementNot24Bit:
        return "the recording is not 24-bit";
    case kMeasurementInverseTooLong:
        return "the inverse sweep is not shorter than the recording";
    case kMeasurementNoImpulse:
        return "no impulse response found in the recording (is the sweep audible?)";
    case kMeasurementNoInterval:
        return "no usable frequency range: the response is nowhere loud enough above the noise";
    case kMeasurementTooNoisy:
        return "the measurement is too noisy";
    case kExportCannotOpen:
        return "a filter file cannot be opened";
    case kExportWriteFailed:
        return "writing a filter file failed";
    // Code 4007, which has no constant here, falls through to this default like any code outside
    // the list.
    default:
        return "unknown error";
    }
}
