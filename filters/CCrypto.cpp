/*
 * Implements the block cipher and its byte-level helpers. Each 8-byte block is read as two
 * big-endian words, run through encipher or decipher with a four-word key, and written back in the
 * same byte order. ProcessBlocks does this in place over the whole blocks, and ProcessCopy does it
 * over a fresh copy. The free functions and the CCrypto statics are thin entries into these two.
 */
#include "filters/CCrypto.h"

#include <new>

namespace {

// Added to the round sum once per cycle; the key word used in each step is chosen from bits of
// this sum.
constexpr uint32_t DELTA = 0x9E3779B9u;
constexpr int CYCLES = 32;
constexpr uint32_t FINAL_SUM = DELTA * CYCLES; // 0xC6EF3720, wraps as unsigned
static_assert(FINAL_SUM == 0xC6EF3720u);

constexpr size_t BLOCK_BYTES = 8;

using BlockFunction = void (*)(const uint32_t*, uint32_t*, const uint32_t*);

// Example: a length of 20 gives whole 16, so bytes 16 to 19 are left as they were and 16 is
// returned.
size_t ProcessBlocks(uint8_t* bytes, size_t length, const uint32_t key[4], BlockFunction function) {
    const size_t whole = length - length % BLOCK_BYTES;
    for (size_t offset = 0; offset < whole; offset += BLOCK_BYTES) {
        const uint32_t in[2] = {deser_u32(bytes + offset), deser_u32(bytes + offset + 4)};
        uint32_t out[2];
        function(in, out, key);
        // serialize_u32 returns the position after the first word, so the second word lands at
        // offset + 4.
        serialize_u32(serialize_u32(bytes + offset, out[0]), out[1]);
    }
    return whole;
}

std::vector<uint8_t> ProcessCopy(const uint8_t* bytes, size_t length, const uint32_t key[4],
                                 BlockFunction function) {
    std::vector<uint8_t> copy;
    try {
        // A bad_alloc from the copy gives an empty buffer; a length of 0 also gives an empty one.
        copy.assign(bytes, bytes + length);
    } catch (const std::bad_alloc&) {
        return {};
    }
    ProcessBlocks(copy.data(), copy.size(), key, function);
    return copy;
}

} // namespace

void encipher(const uint32_t in[2], uint32_t out[2], const uint32_t key[4]) {
    uint32_t y = in[0];
    uint32_t z = in[1];
    uint32_t sum = 0;
    for (int i = 0; i < CYCLES; ++i) {
        y += (((z << 4) ^ (z >> 5)) + z) ^ (sum + key[sum & 3]);
        sum += DELTA;
        z += (((y << 4) ^ (y >> 5)) + y) ^ (sum + key[(sum >> 11) & 3]);
    }
    out[0] = y;
    out[1] = z;
}

void decipher(const uint32_t in[2], uint32_t out[2], const uint32_t key[4]) {
    uint32_t y = in[0];
    uint32_t z = in[1];
    // Starts from the sum that encipher ends with and undoes its two steps in reverse order, so it
    // inverts encipher for the same key.
    uint32_t sum = FINAL_SUM;
    for (int i = 0; i < CYCLES; ++i) {
        z -= (((y << 4) ^ (y >> 5)) + y) ^ (sum + key[(sum >> 11) & 3]);
        sum -= DELTA;
        y -= (((z << 4) ^ (z >> 5)) + z) ^ (sum + key[sum & 3]);
    }
    out[0] = y;
    out[1] = z;
}

uint8_t* serialize_u32(uint8_t* bytes, uint32_t word) {
    bytes[0] = uint8_t(word >> 24);
    bytes[1] = uint8_t(word >> 16);
    bytes[2] = uint8_t(word >> 8);
    bytes[3] = uint8_t(word);
    return bytes + 4;
}

uint32_t deser_u32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

void En_uchars_inplace(uint8_t* bytes, size_t length, const uint32_t key[4]) {
    ProcessBlocks(bytes, length, key, ::encipher);
}

// The :: qualifier reaches the free function; unqualified, the name would resolve to this member
// and recurse.
void CCrypto::encipher(const uint32_t in[2], uint32_t out[2], const uint32_t key[4]) {
    ::encipher(in, out, key);
}

void CCrypto::decipher(const uint32_t in[2], uint32_t out[2], const uint32_t key[4]) {
    ::decipher(in, out, key);
}

uint8_t* CCrypto::serialize_u32(uint8_t* bytes, uint32_t word) {
    return ::serialize_u32(bytes, word);
}

uint32_t CCrypto::deser_u32(const uint8_t* bytes) {
    return ::deser_u32(bytes);
}

size_t CCrypto::EncrInplace(uint8_t* bytes, size_t length, const uint32_t key[4]) {
    return ProcessBlocks(bytes, length, key, ::encipher);
}

size_t CCrypto::DecrInplace(uint8_t* bytes, size_t length, const uint32_t key[4]) {
    return ProcessBlocks(bytes, length, key, ::decipher);
}

std::vector<uint8_t> CCrypto::Encr_chars(const uint8_t* bytes, size_t length, const uint32_t key[4]) {
    return ProcessCopy(bytes, length, key, ::encipher);
}

std::vector<uint8_t> CCrypto::Decr_chars(const uint8_t* bytes, size_t length, const uint32_t key[4]) {
    return ProcessCopy(bytes, length, key, ::decipher);
}
