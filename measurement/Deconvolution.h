#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// Status values of the deconvolution and the spectrum stages.
inline constexpr int32_t kStageOk = 0;
inline constexpr int32_t kStageInverseTooLong = 1;
inline constexpr int32_t kStageNoImpulse = 2;
inline constexpr int32_t kStageTooShort = 3;

// Convolves the upsampled recording x (length n) with the inverse sweep h
// (length inverseLength, scaled by 1.19209303761637e-7) by overlap-add in
// blocks of inverseLength samples, drops the tail after the last block, and
// scales the result to a peak of 8388607, truncated to integers.
//
// The result holds every processed block: inverseLength * floor((n + 1) /
// inverseLength) values (a last block of inverseLength - 1 samples still
// counts). status: kStageInverseTooLong when inverseLength >= n. An empty
// result with kStageOk means cancelled (the flag is read between blocks), an
// empty inverse, or inputs that are not finite.
std::vector<double> DeconvolveRecording(const double* inverse, size_t inverseLength, const double* recording,
                                        size_t n, int32_t& status, const std::atomic<bool>* cancel = nullptr);
