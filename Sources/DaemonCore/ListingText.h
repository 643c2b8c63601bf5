#pragma once

// Reading what the packet-filter tool prints. A line ends at any line break: LF, CR, CR LF, VT, FF, U+0085,
// U+2028 or U+2029.

#include <string>
#include <string_view>
#include <vector>

namespace mirelund::daemon::ListingText {

// The lines as they are, empty ones dropped. The views point into `text`.
[[nodiscard]] std::vector<std::string_view> lines(std::string_view text);
// The lines trimmed of spaces and tabs, blank ones dropped.
[[nodiscard]] std::vector<std::string> trimmedLines(std::string_view text);
// `text` without any of `characters` at either end.
[[nodiscard]] std::string_view trimming(std::string_view text, std::string_view characters);

} // namespace mirelund::daemon::ListingText
