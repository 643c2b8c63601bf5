#pragma once

#include <string>
#include <string_view>

namespace mirelund::pftool {

// Why the tool did not do what it was asked: one line for whoever ran it, or the underlying tool's own words.
struct Failure {
    std::string reason;

    bool operator==(const Failure&) const = default;
};

// `text` with every control character (C0, DEL and C1), the line and paragraph separators U+2028 and U+2029, and
// every byte that is not UTF-8 shown as "?", so that a reason quoting a caller's text stays one line wherever it
// is shown.
[[nodiscard]] std::string printable(std::string_view text);

} // namespace mirelund::pftool
