#pragma once

#include <cstddef>
#include <string_view>

// Bytes of a UTF-8 text that fit into limit without cutting a character in two.
inline size_t Utf8PrefixLength(std::string_view text, size_t limit) {
    if (text.size() <= limit)
        return text.size();
    size_t length = limit;
    // Step back over continuation bytes (10xxxxxx) to the lead byte of the cut character.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    return length;
}
