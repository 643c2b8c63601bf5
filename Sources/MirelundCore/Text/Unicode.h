#pragma once

// Text rules shared by every validator and record, over ICU (loaded only once a text is not plain ASCII). All
// inputs and outputs are UTF-8; an input that is not valid UTF-8 is read with each malformed sequence as U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

namespace mirelund {

// The number of user-perceived characters (extended grapheme clusters).
[[nodiscard]] std::size_t graphemeCount(std::string_view text);
// The first `count` user-perceived characters; the whole text when it is shorter.
[[nodiscard]] std::string graphemePrefix(std::string_view text, std::size_t count);

// Full lower-casing, independent of any locale (one character may become several: "İ" becomes "i̇").
[[nodiscard]] std::string lowercased(std::string_view text);

// Whether any code point is of the general category Cc (control) or Cf (format, such as U+200D).
[[nodiscard]] bool containsControlOrFormat(std::string_view text);

// Without leading and trailing space separators (category Zs) and tabs.
[[nodiscard]] std::string trimmingWhitespace(std::string_view text);
// Without leading and trailing separators (categories Zs, Zl, Zp), tabs and line breaks (U+000A to U+000D,
// U+0085).
[[nodiscard]] std::string trimmingWhitespaceAndNewlines(std::string_view text);

// Bytes read as UTF-8, each malformed sequence replaced by U+FFFD.
[[nodiscard]] std::string decodeUtf8Lossy(std::string_view bytes);

} // namespace mirelund
