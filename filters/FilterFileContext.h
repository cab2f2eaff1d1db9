#pragma once

#include <cstdint>

class CCalculationContext;

// The ways to hand filter files to a convolution context: each file or image is
// read with the filter loader, then the context's in-memory steps take over.
// Results and error codes are the context's (GetLastContextError).

// Filter files (".fir" enciphered, other names plain 24-bit WAV); an empty
// path means no filter for that channel.
bool SetFilters(CCalculationContext& context, const char* const* paths, int count);
// Images of whole enciphered filter files in memory; null means no filter.
bool SetFilters(CCalculationContext& context, const uint8_t* const* images, const uint32_t* sizes, int count);
