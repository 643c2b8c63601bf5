#pragma once

#include <string>
#include <string_view>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace mirelund {

// The Unicode library's few text calls, from its common part, which is loaded into the process on the first
// call of `unicodeLibrary()` rather than at start: the daemon needs it only for text that is not plain ASCII
// and for calendars, and loading it costs every process its memory.
//
// The answer lives as long as the process, and any thread may use it at any time. A library that cannot be
// loaded, or lacks one of the calls, is a broken installation, as a missing library at start would be: the
// process then ends with a message that names what is missing.
struct UnicodeLibrary {
    decltype(&u_charType) charType;
    decltype(&u_strFromUTF8WithSub) fromUtf8;
    decltype(&u_strToUTF8WithSub) toUtf8;
    decltype(&u_strToLower) toLower;
    decltype(&ubrk_open) openBreaks;
    decltype(&ubrk_close) closeBreaks;
    decltype(&ubrk_setText) setBreaksText;
    decltype(&ubrk_next) nextBreak;
};

[[nodiscard]] const UnicodeLibrary& unicodeLibrary();

// UTF-8 as UTF-16, each malformed sequence read as U+FFFD.
[[nodiscard]] std::u16string utf16(std::string_view text);
// UTF-16 as UTF-8, each unpaired surrogate written as U+FFFD.
[[nodiscard]] std::string utf8(std::u16string_view text);

} // namespace mirelund
