/*
 * Turns a requirement text into the identifier and team it demands, accepting a single fixed
 * sequence of words and quoted values. The text is first cut into tokens, which are then compared
 * one by one with that sequence while the quoted values are collected. Both steps stop at the
 * first mismatch and report its byte offset with what was expected there. Tokens are views into
 * the caller's text; the values are copied when the result is built.
 */
#include "Platform/CodeSigning/CodeRequirement.h"

#include <fmt/format.h>

#include <array>
#include <vector>

namespace mirelund::platform {
namespace {

struct Token {
    // For a quoted value this is the position of its opening quote, one byte before `text` begins.
    std::size_t offset = 0;
    std::string_view text; // a quoted value without its quotes
    bool quoted = false;
};

[[nodiscard]] bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
[[nodiscard]] bool isValueCharacter(char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; }

// Splits the text into words and quoted values, or says where a quoted value goes wrong.
[[nodiscard]] std::expected<std::vector<Token>, RequirementError> tokens(std::string_view text) {
    std::vector<Token> result;
    std::size_t at = 0;
    for (;;) {
        while (at < text.size() && isSpace(text[at])) ++at;
        if (at == text.size()) return result;
        const auto start = at;
        if (text[at] != '"') {
            while (at < text.size() && !isSpace(text[at]) && text[at] != '"') ++at;
            // A quote ends a bare word just as white space does, so identifier"a" gives the word
            // identifier at offset 0 and the value a at offset 10.
            result.push_back({start, text.substr(start, at - start), false});
            continue;
        }
        ++at;
        while (at < text.size() && isValueCharacter(text[at])) ++at;
        // The scan also stops at a backslash, a control character or a non-ASCII byte, so these
        // too are reported as a missing closing quote, at their own offset.
        if (at == text.size() || text[at] != '"') { return std::unexpected(RequirementError{at, "a closing quote"}); }
        if (at == start + 1) return std::unexpected(RequirementError{at, "a value"});
        result.push_back({start, text.substr(start + 1, at - start - 1), true});
        ++at;
    }
}

// The grammar as the words it must have, in order; an empty word marks a quoted value.
constexpr std::array<std::string_view, 11> kShape = {
    "identifier", "", "and", "anchor", "apple", "generic", "and", "certificate", "leaf[subject.OU]", "=", "",
};

} // namespace

std::string RequirementError::describe() const {
    return fmt::format("requirement refused at offset {}: expected {}", offset, expected);
}

std::expected<CodeRequirement, RequirementError> parseRequirement(std::string_view text) {
    auto words = tokens(text);
    if (!words) return std::unexpected(std::move(words.error()));
    std::vector<std::string_view> values;
    for (std::size_t index = 0; index < kShape.size(); ++index) {
        const auto& want = kShape[index];
        const auto expected = want.empty() ? std::string("a quoted value") : fmt::format("'{}'", want);
        // The text ended too early. An empty text fails here in the first round, at offset 0,
        // expecting 'identifier'.
        if (index == words->size()) return std::unexpected(RequirementError{text.size(), expected});
        const auto& word = (*words)[index];
        // Being quoted counts as much as the spelling: "and" in quotes does not pass for the word
        // and.
        if (want.empty() ? !word.quoted : (word.quoted || word.text != want)) {
            return std::unexpected(RequirementError{word.offset, expected});
        }
        if (want.empty()) values.push_back(word.text);
    }
    if (words->size() > kShape.size()) {
        return std::unexpected(RequirementError{(*words)[kShape.size()].offset, "the end of the requirement"});
    }
    // kShape has two empty entries, so exactly two values were collected: the identifier, then the
    // team.
    return CodeRequirement{std::string(values[0]), std::string(values[1])};
}

} // namespace mirelund::platform
