/*
 * Tests how a FIR key is parsed from text and how the active key is chosen between the environment
 * and the built-in one. ParseFirKey and ActiveFirKey both return a FirKeyChoice, which holds
 * either a key or an error message. ScopedEnv sets FIR_KEY_VARIABLE for one block and restores it
 * when the block ends, so no case leaks into the next.
 */
#include "filters/FirKey.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/WavBytes.h"

#include <gtest/gtest.h>

namespace {

using roomfit::test::ScopedEnv;

// Each group of eight digits becomes one word, with the leftmost group as the first word and its
// first digit as the most significant. Upper- and lower-case hex letters are read alike.
TEST(FirKey, ParsesThirtyTwoHexDigitsAsFourBigEndianWords) {
    const struct {
        const char* text;
        FirKey key;
    } cases[] = {
        {"000102030405060708090A0B0C0D0E0F", {0x00010203u, 0x04050607u, 0x08090A0Bu, 0x0C0D0E0Fu}},
        {"deadBEEF00000000ffffffff12345678", {0xDEADBEEFu, 0x00000000u, 0xFFFFFFFFu, 0x12345678u}},
    };
    for (const auto& c : cases) {
        const FirKeyChoice choice = ParseFirKey(c.text);
        // ASSERT rather than EXPECT, because the next line dereferences the key.
        ASSERT_TRUE(choice.key) << c.text;
        EXPECT_EQ(*choice.key, c.key) << c.text;
        EXPECT_TRUE(choice.error.empty());
    }
}

// One digit too few or too many, a non-hex character, a 0x prefix, a leading blank and dashes
// between groups are all rejected, never trimmed or skipped.
TEST(FirKey, MalformedValuesAreErrorsThatNameTheSetting) {
    const char* cases[] = {
        "",
        "000102030405060708090A0B0C0D0E0",   // 31 digits
        "000102030405060708090A0B0C0D0E0F0", // 33 digits
        "000102030405060708090A0B0C0D0E0G",  // not hex
        "0x0102030405060708090A0B0C0D0E0F",  // prefix
        " 00102030405060708090A0B0C0D0E0F",  // blank
        "00010203-04050607-08090A0B-0C0D0E", // separators
    };
    for (const char* text : cases) {
        const FirKeyChoice choice = ParseFirKey(text);
        EXPECT_FALSE(choice.key) << text;
        // The error must name the setting and fit on one line.
        EXPECT_NE(choice.error.find("ROOMFIT_FIR_KEY"), std::string::npos) << choice.error;
        EXPECT_EQ(choice.error.find('\n'), std::string::npos);
    }
}

TEST(FirKey, EnvironmentOverridesTheBuiltInKeyAndNeverFallsBackSilently) {
    {
        ScopedEnv unset(FIR_KEY_VARIABLE, nullptr);
        ASSERT_TRUE(ActiveFirKey().key);
        EXPECT_EQ(*ActiveFirKey().key, BuiltInFirKey());
    }
    {
        ScopedEnv good(FIR_KEY_VARIABLE, "00000001000000020000000300000004");
        ASSERT_TRUE(ActiveFirKey().key);
        EXPECT_EQ(*ActiveFirKey().key, (FirKey{1, 2, 3, 4}));
    }
    // An empty value counts as set and malformed, not as absent. Only an unset variable (nullptr)
    // selects the built-in key.
    for (const char* bad : {"", "1234", "zz0102030405060708090A0B0C0D0E0F"}) {
        ScopedEnv malformed(FIR_KEY_VARIABLE, bad);
        const FirKeyChoice choice = ActiveFirKey();
        EXPECT_FALSE(choice.key) << bad;
        EXPECT_FALSE(choice.error.empty());
    }
}

} // namespace
