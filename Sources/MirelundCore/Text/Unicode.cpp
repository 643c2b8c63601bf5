#include "MirelundCore/Text/Unicode.h"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace mirelund {
namespace {

icu::UnicodeString toUnicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

// Break iterators are costly to make and not thread-safe, so each thread keeps one.
icu::BreakIterator& characterBreaks() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return made;
    }();
    return *iterator;
}

bool isWhitespace(UChar32 c) {
    return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR;
}

bool isWhitespaceOrNewline(UChar32 c) {
    if ((c >= 0x0A && c <= 0x0D) || c == 0x85) return true;
    const auto type = u_charType(c);
    return isWhitespace(c) || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

template <class Predicate>
std::string trimming(std::string_view text, Predicate trimmed) {
    const auto unicode = toUnicode(text);
    int32_t start = 0;
    int32_t end = unicode.length();
    while (start < end && trimmed(unicode.char32At(start))) start = unicode.moveIndex32(start, 1);
    while (end > start) {
        const int32_t previous = unicode.moveIndex32(end, -1);
        if (!trimmed(unicode.char32At(previous))) break;
        end = previous;
    }
    return toUtf8(icu::UnicodeString(unicode, start, end - start));
}

} // namespace

std::size_t graphemeCount(std::string_view text) {
    const auto unicode = toUnicode(text);
    auto& breaks = characterBreaks();
    breaks.setText(unicode);
    std::size_t count = 0;
    for (int32_t position = breaks.next(); position != icu::BreakIterator::DONE; position = breaks.next()) ++count;
    return count;
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
    const auto unicode = toUnicode(text);
    auto& breaks = characterBreaks();
    breaks.setText(unicode);
    int32_t end = 0;
    for (std::size_t taken = 0; taken < count; ++taken) {
        const int32_t next = breaks.next();
        if (next == icu::BreakIterator::DONE) break;
        end = next;
    }
    return toUtf8(icu::UnicodeString(unicode, 0, end));
}

std::string lowercased(std::string_view text) {
    auto unicode = toUnicode(text);
    unicode.toLower(icu::Locale::getRoot());
    return toUtf8(unicode);
}

bool containsControlOrFormat(std::string_view text) {
    const auto unicode = toUnicode(text);
    for (int32_t index = 0; index < unicode.length(); index = unicode.moveIndex32(index, 1)) {
        const auto type = u_charType(unicode.char32At(index));
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) return true;
    }
    return false;
}

std::string trimmingWhitespace(std::string_view text) {
    return trimming(text, isWhitespace);
}

std::string trimmingWhitespaceAndNewlines(std::string_view text) {
    return trimming(text, isWhitespaceOrNewline);
}

std::string decodeUtf8Lossy(std::string_view bytes) {
    return toUtf8(toUnicode(bytes));
}

} // namespace mirelund
