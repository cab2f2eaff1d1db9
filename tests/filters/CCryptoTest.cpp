/*
 * Checks the CCrypto block cipher against fixed vectors and against itself. The word routines take
 * each 8-byte block as two 32-bit words, and the byte-buffer routines must pack every block
 * big-endian so they give the same bytes. The tests also check that blocks are enciphered
 * independently, that a trailing partial block is left unchanged, and that word serialisation is
 * big-endian.
 */
#include "filters/CCrypto.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

// Turns each pair of hex digits into one byte. An odd trailing digit is ignored and an empty
// string gives no bytes. A non-hex pair makes std::stoul throw.
std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Expects 32 hex digits, and each group of eight becomes one word in order. For example
// "0001020304…" gives key[0] = 0x00010203.
std::array<uint32_t, 4> KeyFromHex(const std::string& hex) {
    std::array<uint32_t, 4> key{};
    for (int i = 0; i < 4; ++i)
        key[i] = uint32_t(std::stoul(hex.substr(8 * i, 8), nullptr, 16));
    return key;
}

// p[0] is the most significant byte, so {0x01, 0x02, 0x03, 0x04} gives 0x01020304.
uint32_t BigEndianWord(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// The commonly published XTEA test vectors (big-endian words and keys).
const Vector kPublishedVectors[] = {
    {"000102030405060708090a0b0c0d0e0f", "4142434445464748", "497df3d072612cb5"},
    {"000102030405060708090a0b0c0d0e0f", "4141414141414141", "e78f2d13744341d8"},
    {"000102030405060708090a0b0c0d0e0f", "5a5b6e278948d77f", "4141414141414141"},
    {"00000000000000000000000000000000", "4142434445464748", "a0390589f8b8efa5"},
    {"00000000000000000000000000000000", "4141414141414141", "ed23375a821a8c2d"},
    {"00000000000000000000000000000000", "70e1225d6e4e7655", "4141414141414141"},
};

TEST(CCrypto, PublishedVectorsEncipherAndDecipher) {
    for (const Vector& v : kPublishedVectors) {
        SCOPED_TRACE(std::string(v.key) + " " + v.plain);
        const auto key = KeyFromHex(v.key);
        const auto plain = FromHex(v.plain);
        const auto cipher = FromHex(v.cipher);

        // The eight plaintext bytes become the two words the word-level routine takes.
        const uint32_t in[2] = {BigEndianWord(plain.data()), BigEndianWord(plain.data() + 4)};
        uint32_t out[2];
        encipher(in, out, key.data());
        EXPECT_EQ(out[0], BigEndianWord(cipher.data()));
        EXPECT_EQ(out[1], BigEndianWord(cipher.data() + 4));
        uint32_t back[2];
        // Deciphering the fresh ciphertext must give back both input words, which shows the two
        // directions are inverses under the same key.
        CCrypto::decipher(out, back, key.data());
        EXPECT_EQ(back[0], in[0]);
        EXPECT_EQ(back[1], in[1]);

        // The byte routines pack blocks big-endian, so they meet the vectors byte for byte.
        auto bytes = plain;
        // The return value counts the bytes covered by whole blocks: 8 for this single block.
        EXPECT_EQ(CCrypto::EncrInplace(bytes.data(), bytes.size(), key.data()), 8u);
        EXPECT_EQ(bytes, cipher);
        // Decr_chars returns a new vector and leaves cipher alone, so cipher can then serve as the
        // expected result.
        EXPECT_EQ(CCrypto::Decr_chars(cipher.data(), cipher.size(), key.data()), plain);
        EXPECT_EQ(CCrypto::DecrInplace(bytes.data(), bytes.size(), key.data()), 8u);
        EXPECT_EQ(bytes, plain);
    }
}

// 48 bytes make six blocks. The expected bytes are built by enciphering each block on its own, so
// a match shows that no block's output depends on another block.
TEST(CCrypto, BuffersAreEncipheredBlockByBlockAndRoundTrip) {
    const auto key = KeyFromHex("0123456789abcdeffedcba9876543210");
    std::vector<uint8_t> plain(48);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = uint8_t(i * 37 + 5);

    std::vector<uint8_t> expected = plain;
    for (size_t offset = 0; offset < expected.size(); offset += 8) {
        const uint32_t in[2] = {BigEndianWord(&expected[offset]), BigEndianWord(&expected[offset + 4])};
        uint32_t out[2];
        encipher(in, out, key.data());
        // serialize_u32 returns the position just past its four bytes, which lets the second word
        // be written straight after the first.
        uint8_t* p = serialize_u32(&expected[offset], out[0]);
        EXPECT_EQ(p, &expected[offset + 4]);
        serialize_u32(p, out[1]);
    }

    std::vector<uint8_t> inPlace = plain;
    En_uchars_inplace(inPlace.data(), inPlace.size(), key.data());
    EXPECT_EQ(inPlace, expected);
    EXPECT_EQ(CCrypto::Encr_chars(plain.data(), plain.size(), key.data()), expected);
    EXPECT_EQ(CCrypto::Decr_chars(expected.data(), expected.size(), key.data()), plain);
}

// An 11-byte buffer has one whole block and three spare bytes. Only the first 8 are enciphered,
// and both directions pass the last 3 through unchanged.
TEST(CCrypto, TrailingPartialBlockIsLeftAsIs) {
    const auto key = KeyFromHex("000102030405060708090a0b0c0d0e0f");
    std::vector<uint8_t> bytes = FromHex("4142434445464748010203");
    EXPECT_EQ(CCrypto::EncrInplace(bytes.data(), bytes.size(), key.data()), 8u);
    EXPECT_EQ(bytes, FromHex("497df3d072612cb5010203"));
    EXPECT_EQ(CCrypto::Decr_chars(bytes.data(), bytes.size(), key.data()), FromHex("4142434445464748010203"));

    std::vector<uint8_t> shortBuffer = FromHex("01020304");
    // Four bytes are less than a block, so nothing is processed: the result is 0 and the buffer is
    // unchanged.
    EXPECT_EQ(CCrypto::DecrInplace(shortBuffer.data(), shortBuffer.size(), key.data()), 0u);
    EXPECT_EQ(shortBuffer, FromHex("01020304"));
}

TEST(CCrypto, WordSerialisationIsBigEndian) {
    uint8_t bytes[4];
    serialize_u32(bytes, 0x01020304u);
    EXPECT_EQ(bytes[0], 0x01);
    EXPECT_EQ(bytes[3], 0x04);
    // The free deser_u32 and the CCrypto member read back the same value that serialize_u32 wrote.
    EXPECT_EQ(deser_u32(bytes), 0x01020304u);
    EXPECT_EQ(CCrypto::deser_u32(bytes), 0x01020304u);
}

} // namespace
