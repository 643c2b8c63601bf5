#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>

namespace mirelund::platform {

// The number that `text` is as a whole, in `base`, or nothing: an empty text, a sign where the type has none,
// a space, a trailing character or a value out of range is no number. For the kernel's and our own fields.
template <std::integral Number>
[[nodiscard]] std::optional<Number> wholeNumber(std::string_view text, int base = 10) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace mirelund::platform
