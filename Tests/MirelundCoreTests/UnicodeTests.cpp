#include "MirelundCore/Text/Unicode.h"

#include <gtest/gtest.h>

namespace mirelund {
namespace {

TEST(Unicode, CountsUserPerceivedCharacters) {
    struct Case { const char* name; std::string text; std::size_t count; };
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
    EXPECT_TRUE(containsControlOrFormat("a\xE2\x80\x8D" "b")); // zero-width joiner
    EXPECT_TRUE(containsControlOrFormat(std::string("a\0b", 3)));
}

TEST(Unicode, TrimsByEitherRule) {
    const std::string nbsp = "\xC2\xA0";
    const std::string text = " \t" + nbsp + "\nWork\n" + nbsp + " ";
    EXPECT_EQ(trimmingWhitespace(text), "\nWork\n");
    EXPECT_EQ(trimmingWhitespaceAndNewlines(text), "Work");
    EXPECT_EQ(trimmingWhitespaceAndNewlines("\xE2\x80\xA8 a b \r"), "a b");
    EXPECT_EQ(trimmingWhitespace("   "), "");
}

TEST(Unicode, ReplacesEachMalformedSequence) {
    EXPECT_EQ(decodeUtf8Lossy("ok"), "ok");
    EXPECT_EQ(decodeUtf8Lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(decodeUtf8Lossy("\xE2\x80"), "\xEF\xBF\xBD"); // a truncated sequence is one malformed sequence
    EXPECT_EQ(decodeUtf8Lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

} // namespace
} // namespace mirelund
