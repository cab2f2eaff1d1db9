/*
 * Chooses the key for filter sample data. The key comes from the FIR_KEY_VARIABLE environment
 * variable when it is set, and from the built-in key otherwise. A set but malformed value yields
 * only an error text.
 */
#include "filters/FirKey.h"

#include <cstdlib>

namespace {

// Any 128-bit value works; writer and loader only have to agree on it.
const FirKey KEY = {0x5A3C96E1u, 0x0F7B2D48u, 0xC1E8634Bu, 0x9D27F05Au};

// Four 32-bit words at eight hex digits each.
constexpr size_t KEY_DIGITS = 32;

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

const FirKey& BuiltInFirKey() {
    return KEY;
}

FirKeyChoice ParseFirKey(std::string_view text) {
    const std::string expected =
        std::string(FIR_KEY_VARIABLE) + " must be " + std::to_string(KEY_DIGITS) + " hexadecimal digits";
    // The length is checked first, so the digit loop below always sees exactly 32 characters.
    if (text.size() != KEY_DIGITS)
        return {std::nullopt, expected + ", not " + std::to_string(text.size()) + " characters"};
    FirKey key{};
    for (size_t i = 0; i < KEY_DIGITS; ++i) {
        const int value = HexDigitValue(text[i]);
        if (value < 0)
            return {std::nullopt, expected + "; character " + std::to_string(i + 1) + " is not one"};
        // Digits 0 to 7 fill word 0, digits 8 to 15 fill word 1, and so on. Each shift makes room
        // for the next digit, so the first digit of each group ends up most significant.
        key[i / 8] = key[i / 8] << 4 | uint32_t(value);
    }
    return {key, {}};
}

FirKeyChoice ActiveFirKey() {
    const char* text = std::getenv(FIR_KEY_VARIABLE);
    // Only an unset variable selects the built-in key. Any value that is set goes through the
    // parser.
    if (text == nullptr)
        return {KEY, {}};
    return ParseFirKey(text);
}
