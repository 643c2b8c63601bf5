/*
 * Checks text helpers that work on UTF-8 bytes but think in user-perceived characters: counting,
 * cutting, lower-casing, trimming and repairing. Literals are written as byte escapes so the input
 * does not depend on the source encoding. The last test compares the shortcut for plain ASCII with
 * the full path over all single characters and pairs.
 */
#include "MirelundCore/Text/Unicode.h"

#include <gtest/gtest.h>

namespace mirelund {
namespace {

TEST(Unicode, CountsUserPerceivedCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t count;
    };
    const Case cases[] = {
        {"empty", "", 0},
        {"ascii", "Mail", 4},
        {"combining accent", "e\xCC\x81", 1},
        {"family emoji with joiners", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1},
        {"flag", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 1},
        {"crlf", "\r\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(graphemeCount(c.text), c.count);
    }
}

TEST(Unicode, PrefixKeepsWholeCharacters) {
    // Each flag is a pair of four-byte code points, so a prefix of one character is 8 bytes;
    // cutting after 4 would leave half a flag.
    const std::string flags = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
    EXPECT_EQ(graphemePrefix(flags, 1), "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");
    EXPECT_EQ(graphemePrefix("abc", 5), "abc");
    EXPECT_EQ(graphemePrefix("abc", 0), "");
}

TEST(Unicode, LowerCasesFullyWithoutLocale) {
    EXPECT_EQ(lowercased("Example.COM"), "example.com");
    EXPECT_EQ(lowercased("\xC4\xB0"), "i\xCC\x87"); // İ becomes i and a combining dot
    EXPECT_EQ(lowercased("\xC3\x84RGER"), "\xC3\xA4rger");
}

TEST(Unicode, FindsControlAndFormatCharacters) {
    EXPECT_FALSE(containsControlOrFormat("Final Cut Pro"));
    EXPECT_TRUE(containsControlOrFormat("a\tb"));
    EXPECT_TRUE(containsControlOrFormat("a\nb"));
    EXPECT_TRUE(containsControlOrFormat("a\xE2\x80\x8D"
                                        "b")); // zero-width joiner
    // The explicit length of 3 keeps the zero byte and the b; without it the string would end
    // after a.
    EXPECT_TRUE(containsControlOrFormat(std::string("a\0b", 3)));
}

TEST(Unicode, TrimsByEitherRule) {
    const std::string nbsp = "\xC2\xA0";
    // Both rules remove spaces, tabs and no-break spaces, but the first stops at a newline, so the
    // inner line breaks survive it.
    const std::string text = " \t" + nbsp + "\nWork\n" + nbsp + " ";
    EXPECT_EQ(trimmingWhitespace(text), "\nWork\n");
    EXPECT_EQ(trimmingWhitespaceAndNewlines(text), "Work");
    EXPECT_EQ(trimmingWhitespaceAndNewlines("\xE2\x80\xA8 a b \r"), "a b");
    EXPECT_EQ(trimmingWhitespace("   "), "");
}

TEST(Unicode, ReplacesEachMalformedSequence) {
    EXPECT_EQ(decodeUtf8Lossy("ok"), "ok");
    EXPECT_EQ(decodeUtf8Lossy("a\xFF"
                              "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(decodeUtf8Lossy("\xE2\x80"), "\xEF\xBF\xBD"); // a truncated sequence is one malformed sequence
    // C0 can never start a sequence and AF is then a stray continuation byte, so each gets its own
    // replacement.
    EXPECT_EQ(decodeUtf8Lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

// Plain ASCII is answered without the library; each answer must match the library's, which a non-ASCII
// character beside the text forces.
TEST(Unicode, AsciiAnswersMatchTheLibrary) {
    const std::string accent = "\xC3\xA9"; // é, one character
    for (int first = 0; first < 0x80; ++first) {
        const std::string one(1, static_cast<char>(first));
        SCOPED_TRACE(first);
        EXPECT_EQ(lowercased(one + "\xC3\x89"), lowercased(one) + accent);
        EXPECT_EQ(containsControlOrFormat(one + accent), containsControlOrFormat(one));
        for (const auto trim : {trimmingWhitespace, trimmingWhitespaceAndNewlines}) {
            // The x keeps this probe on the ASCII path; its verdict on the character is then
            // expected at both ends of the accented text.
            const bool trimmed = trim(one + "x") == "x";
            EXPECT_EQ(trim(one + accent), trimmed ? accent : one + accent);
            EXPECT_EQ(trim(accent + one), trimmed ? accent : accent + one);
        }
        for (int second = 0; second < 0x80; ++second) {
            const std::string two = one + static_cast<char>(second);
            // The accent never joins an ASCII character, so it must add exactly one. The pair that
            // needs care is carriage return and newline: it counts as 1, and as 2 with the accent.
            if (graphemeCount(two + accent) != graphemeCount(two) + 1 ||
                graphemePrefix(two + accent, graphemeCount(two)) != graphemePrefix(two, graphemeCount(two)))
                ADD_FAILURE() << "characters " << first << " " << second;
        }
    }
}

} // namespace
} // namespace mirelund
