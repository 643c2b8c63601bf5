/*
 * Turns a host name into the names an icon is looked up under and into a badge letter. Both start
 * by splitting the host into labels, and registrableDomain then decides where the candidates stop
 * and which name gives the letter. No call depends on an earlier one, as the one thing kept
 * between calls is a constant set.
 */
#include "AppFeature/Blocklists/SiteIcon.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <ranges>

namespace mirelund::app {
namespace {

// The labels are views into the host's text, so that text must outlive them.
std::vector<std::string_view> labelsOf(std::string_view host) {
    std::vector<std::string_view> labels;
    for (const auto label : host | std::views::split('.'))
        if (!label.empty()) labels.emplace_back(label.begin(), label.end());
    return labels;
}

std::string joined(std::span<const std::string_view> labels) {
    std::string text;
    for (const auto label : labels) {
        if (!text.empty()) text += '.';
        text += label;
    }
    return text;
}

// Steps by code point, because a digit outside the basic plane takes two UTF-16 units. An empty
// label passes here; isAddress rules that out itself.
bool isDigits(std::string_view label) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(label.data(), int32_t(label.size())));
    for (int32_t index = 0; index < text.length();) {
        const UChar32 c = text.char32At(index);
        if (!u_isdigit(c)) return false;
        index += U16_LENGTH(c);
    }
    return true;
}

bool isAddress(std::span<const std::string_view> labels) {
    return std::ranges::all_of(labels, [](std::string_view label) { return !label.empty() && isDigits(label); });
}

// The first user-perceived character, upper-cased (which may make it longer, as "ß" becomes "SS").
std::string firstCharacterUppercased(std::string_view text) {
    // An ASCII character before another (but CR before LF) is a character of its own, as ICU would find at a
    // far higher price: making its character iterator costs more than the rest of a site's row.
    const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    // The text must not be empty, as its first byte is read at once. A non-ASCII second byte goes
    // to ICU because it may be a combining mark: "e" followed by U+0301 is one character.
    if (ascii(text[0]) && (text.size() == 1 || (ascii(text[1]) && !(text[0] == '\r' && text[1] == '\n')))) {
        const char c = text[0];
        return std::string(1, c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
    }
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // The whole text is the fallback when ICU gives no iterator or finds no boundary.
    int32_t end = unicode.length();
    if (U_SUCCESS(status)) {
        characters->setText(unicode);
        characters->first();
        if (const auto next = characters->next(); next != icu::BreakIterator::DONE) end = next;
    }
    icu::UnicodeString first(unicode, 0, end);
    // The root locale keeps the result independent of the user's language; Turkish rules would
    // turn "i" into a dotted capital.
    first.toUpper(icu::Locale::getRoot());
    std::string result;
    first.toUTF8String(result);
    return result;
}

} // namespace

const std::set<std::string, std::less<>>& SiteIcons::secondLevelLabels() {
    static const std::set<std::string, std::less<>> labels = {"ac",   "co",  "com", "edu", "go", "gob",
                                                              "gouv", "gov", "ne",  "net", "or", "org"};
    return labels;
}

std::string SiteIcons::registrableDomain(std::string_view host) {
    const auto labels = labelsOf(host);
    if (labels.size() < 3 || isAddress(labels)) return std::string(host);
    const auto count = labels.back().size() == 2 && secondLevelLabels().contains(labels[labels.size() - 2]) ? 3 : 2;
    return joined(std::span(labels).last(count));
}

std::vector<std::string> SiteIcons::candidates(std::string_view host) {
    const auto registrable = registrableDomain(host);
    std::span<const std::string_view> labels;
    const auto all = labelsOf(host);
    labels = all;
    std::vector<std::string> names{joined(labels)};
    // a.b.example.com gives itself, then b.example.com, then example.com, where the loop stops.
    while (names.back() != registrable && labels.size() > 1) {
        labels = labels.subspan(1);
        names.push_back(joined(labels));
    }
    return names;
}

std::string SiteIcons::letter(std::string_view host) {
    const auto labels = labelsOf(host);
    const auto source = isAddress(labels) ? std::string(host) : registrableDomain(host);
    // Only an empty host leaves the source empty, and firstCharacterUppercased could not take it.
    if (source.empty()) return "?";
    return firstCharacterUppercased(source);
}

} // namespace mirelund::app
