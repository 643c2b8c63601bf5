/*
 * Each question about a text is answered on one of two paths. Plain ASCII is handled byte by byte
 * here; anything else is turned into UTF-16, put to ICU through unicodeLibrary(), and a text
 * result is turned back into UTF-8. The one state kept between calls is a break iterator per
 * thread, which characterBreaks points at a new text each time, so a caller has to finish with it
 * before the next such call on that thread.
 */
#include "MirelundCore/Text/Unicode.h"

#include "MirelundCore/Text/UnicodeLibrary.h"

#include <algorithm>
#include <memory>
#include <unicode/utf16.h>

namespace mirelund {
namespace {

// Most texts are plain ASCII; answering them here keeps the Unicode library out of the process until a text
// that needs it arrives. Each answer below matches the library's for ASCII.
bool isAscii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isAsciiWhitespace(char c) { return c == '\t' || c == ' '; }

bool isAsciiWhitespaceOrNewline(char c) { return isAsciiWhitespace(c) || (c >= 0x0A && c <= 0x0D); }

// The end of the first `count` user-perceived characters: in ASCII each character is one, but CR LF.
std::size_t asciiGraphemesEnd(std::string_view text, std::size_t count) {
    // A count past the end stops at the text's size. For "a\r\nb" and a count of 2, the end moves
    // from 0 to 1 and then to 3, so CR LF is never split.
    std::size_t end = 0;
    for (std::size_t taken = 0; taken < count && end < text.size(); ++taken)
        end += text.substr(end).starts_with("\r\n") ? 2 : 1;
    return end;
}

struct BreaksCloser {
    void operator()(UBreakIterator* breaks) const { unicodeLibrary().closeBreaks(breaks); }
};

// Break iterators are costly to make and not thread-safe, so each thread keeps one.
UBreakIterator* characterBreaks(std::u16string_view text) {
    thread_local std::unique_ptr<UBreakIterator, BreaksCloser> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<UBreakIterator, BreaksCloser>(
            unicodeLibrary().openBreaks(UBRK_CHARACTER, "", nullptr, 0, &status));
    }();
    UErrorCode status = U_ZERO_ERROR;
    // This also puts the iterator back at the start. It reads the caller's UTF-16 buffer in place,
    // so that string must stay alive and unchanged until the last nextBreak.
    unicodeLibrary().setBreaksText(iterator.get(), text.data(), static_cast<int32_t>(text.size()), &status);
    return iterator.get();
}

// Tab is tested by value because its category is control, not space separator.
bool isWhitespace(UChar32 c) { return c == 0x09 || unicodeLibrary().charType(c) == U_SPACE_SEPARATOR; }

bool isWhitespaceOrNewline(UChar32 c) {
    // These line breaks are control characters too, so the category test below would miss them.
    if ((c >= 0x0A && c <= 0x0D) || c == 0x85) return true;
    const auto type = unicodeLibrary().charType(c);
    return isWhitespace(c) || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// Both predicates must agree on ASCII, or the same space would be trimmed or kept depending on the
// rest of the text.
template <class AsciiPredicate, class Predicate>
std::string trimming(std::string_view text, AsciiPredicate asciiTrimmed, Predicate trimmed) {
    if (isAscii(text)) {
        const auto start = std::ranges::find_if_not(text, asciiTrimmed) - text.begin();
        auto end = static_cast<std::ptrdiff_t>(text.size());
        while (end > start && asciiTrimmed(text[end - 1])) --end;
        return std::string(text.substr(start, end - start));
    }
    const auto unicode = utf16(text);
    const auto length = static_cast<int32_t>(unicode.size());
    int32_t start = 0;
    int32_t end = length;
    while (start < end) {
        int32_t next = start;
        UChar32 c;
        // Steps over a whole code point, so a surrogate pair is tested as one character and never
        // cut in half.
        U16_NEXT(unicode.data(), next, length, c);
        if (!trimmed(c)) break;
        start = next;
    }
    // Going back stops at `start`, so a text of nothing but trimmed characters ends up empty.
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U16_PREV(unicode.data(), start, previous, c);
        if (!trimmed(c)) break;
        end = previous;
    }
    return utf8(std::u16string_view(unicode).substr(start, end - start));
}

} // namespace

std::size_t graphemeCount(std::string_view text) {
    if (isAscii(text)) {
        std::size_t count = 0;
        // The helper counts from the start of the part it is given, hence the added `end`:
        // "a\r\nb" gives ends 1, 3 and 4, a count of 3.
        for (std::size_t end = 0; end < text.size(); ++count) end = asciiGraphemesEnd(text.substr(end), 1) + end;
        return count;
    }
    const auto unicode = utf16(text);
    auto* breaks = characterBreaks(unicode);
    std::size_t count = 0;
    // The start is not reported as a break, so the number of breaks is the number of characters:
    // "e" followed by U+0301 has one break, at 2.
    for (int32_t position = unicodeLibrary().nextBreak(breaks); position != UBRK_DONE;
         position = unicodeLibrary().nextBreak(breaks))
        ++count;
    return count;
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
    if (isAscii(text)) return std::string(text.substr(0, asciiGraphemesEnd(text, count)));
    const auto unicode = utf16(text);
    auto* breaks = characterBreaks(unicode);
    int32_t end = 0;
    for (std::size_t taken = 0; taken < count; ++taken) {
        const int32_t next = unicodeLibrary().nextBreak(breaks);
        // Running out of breaks leaves `end` at the last one, the end of the text; a count of 0
        // leaves it at 0.
        if (next == UBRK_DONE) break;
        end = next;
    }
    return utf8(std::u16string_view(unicode).substr(0, end));
}

std::string lowercased(std::string_view text) {
    if (isAscii(text)) {
        std::string result(text);
        for (auto& c : result)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return result;
    }
    const auto unicode = utf16(text);
    const auto& library = unicodeLibrary();
    // Full lower-casing may lengthen the text; the first call measures it when the first guess is short.
    std::u16string lower(unicode.size(), u'\0');
    UErrorCode status = U_ZERO_ERROR;
    auto length = library.toLower(lower.data(), static_cast<int32_t>(lower.size()), unicode.data(),
                                  static_cast<int32_t>(unicode.size()), "", &status);
    // "İ" is one unit but needs two in lower case, so the first call reports a length of 2 and
    // this error. The status must be cleared before the second call, since ICU does nothing when
    // handed a failed one.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        lower.resize(static_cast<std::size_t>(length));
        status = U_ZERO_ERROR;
        length =
            library.toLower(lower.data(), length, unicode.data(), static_cast<int32_t>(unicode.size()), "", &status);
    }
    if (U_FAILURE(status)) return {};
    lower.resize(static_cast<std::size_t>(length));
    return utf8(lower);
}

bool containsControlOrFormat(std::string_view text) {
    if (isAscii(text))
        return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    const auto unicode = utf16(text);
    const auto length = static_cast<int32_t>(unicode.size());
    for (int32_t index = 0; index < length;) {
        UChar32 c;
        U16_NEXT(unicode.data(), index, length, c);
        // A malformed sequence arrives as U+FFFD, a symbol, and so does not count as a control or
        // format character.
        const auto type = unicodeLibrary().charType(c);
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) return true;
    }
    return false;
}

std::string trimmingWhitespace(std::string_view text) { return trimming(text, isAsciiWhitespace, isWhitespace); }

std::string trimmingWhitespaceAndNewlines(std::string_view text) {
    return trimming(text, isAsciiWhitespaceOrNewline, isWhitespaceOrNewline);
}

std::string decodeUtf8Lossy(std::string_view bytes) {
    if (isAscii(bytes)) return std::string(bytes);
    // The way through UTF-16 and back is what replaces malformed sequences.
    return utf8(utf16(bytes));
}

} // namespace mirelund
