#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mirelund {

// A 128-bit identifier. Written as upper-case hyphenated text ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"); read in
// either case, only in that hyphenated form.
struct Uuid {
    std::array<unsigned char, 16> bytes{};

    // A new random (version 4) identifier.
    [[nodiscard]] static Uuid random();
    // The identifier a hyphenated text names, or nothing when the text is not one.
    [[nodiscard]] static std::optional<Uuid> parse(std::string_view text);

    [[nodiscard]] std::string text() const;

    auto operator<=>(const Uuid&) const = default;
};

} // namespace mirelund

template <>
struct std::hash<mirelund::Uuid> {
    std::size_t operator()(const mirelund::Uuid& uuid) const noexcept;
};
