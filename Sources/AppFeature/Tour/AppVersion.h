#pragma once

// A dotted version number ("1.0.6", "2.0") that compares part by part, the shorter padded with zeros, so 1.0
// equals 1.0.0 and 1.10 is above 1.9. Only plain decimal parts that fit a signed 64-bit integer count: an
// empty part, a sign, a letter or a suffix ("1.0.6-beta") makes the text no version.

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace mirelund::app {

struct AppVersion {
    std::vector<std::int64_t> parts;

    [[nodiscard]] static std::optional<AppVersion> parse(std::string_view text);

    [[nodiscard]] std::strong_ordering operator<=>(const AppVersion& other) const;
    [[nodiscard]] bool operator==(const AppVersion& other) const { return (*this <=> other) == 0; }
};

} // namespace mirelund::app
