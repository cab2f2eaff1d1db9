#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// XTEA (32 cycles, 64 Feistel rounds) over 8-byte blocks, each block packed as
// two big-endian 32-bit words. Keys are four 32-bit words.

// One block of two words.
void encipher(const uint32_t in[2], uint32_t out[2], const uint32_t key[4]);
void decipher(const uint32_t in[2], uint32_t out[2], const uint32_t key[4]);

// Stores word as 4 big-endian bytes; returns the position after them.
uint8_t* serialize_u32(uint8_t* bytes, uint32_t word);
// Reads 4 big-endian bytes as a word.
uint32_t deser_u32(const uint8_t* bytes);

// Enciphers the whole 8-byte blocks of the buffer in place (the filter writer's routine).
void En_uchars_inplace(uint8_t* bytes, size_t length, const uint32_t key[4]);

// The same cipher as a class of static operations. A trailing partial block
// (length not a multiple of 8) is never touched: it cannot be enciphered
// reversibly, and every filter file holds whole blocks.
class CCrypto {
public:
    static void encipher(const uint32_t in[2], uint32_t out[2], const uint32_t key[4]);
    static void decipher(const uint32_t in[2], uint32_t out[2], const uint32_t key[4]);
    static uint8_t* serialize_u32(uint8_t* bytes, uint32_t word);
    static uint32_t deser_u32(const uint8_t* bytes);

    // In place; return the number of bytes processed (the whole blocks).
    static size_t EncrInplace(uint8_t* bytes, size_t length, const uint32_t key[4]);
    static size_t DecrInplace(uint8_t* bytes, size_t length, const uint32_t key[4]);

    // Into a new buffer of length bytes (a trailing partial block is copied
    // unchanged); empty when it cannot be allocated or length is 0.
    static std::vector<uint8_t> Encr_chars(const uint8_t* bytes, size_t length, const uint32_t key[4]);
    static std::vector<uint8_t> Decr_chars(const uint8_t* bytes, size_t length, const uint32_t key[4]);
};
