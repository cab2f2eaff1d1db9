#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The 128-bit XTEA key of the sample data in ".fir" files, as four words.
using FirKey = std::array<uint32_t, 4>;

// Environment variable that replaces the built-in key: 32 hexadecimal digits,
// the four words in order, each most significant digit first.
inline constexpr const char* FIR_KEY_VARIABLE = "ROOMFIT_FIR_KEY";

// A key, or the reason there is none.
struct FirKeyChoice {
    std::optional<FirKey> key;
    std::string error; // one line; empty when key holds a value
};

// The built-in key, shared by the filter writer and the loader.
const FirKey& BuiltInFirKey();

// Parses 32 hexadecimal digits (either case, nothing else) into a key.
FirKeyChoice ParseFirKey(std::string_view text);

// The key in force: ROOMFIT_FIR_KEY when set (a malformed value is an error,
// never a silent fallback), otherwise the built-in key. Read on every call.
FirKeyChoice ActiveFirKey();
