#pragma once

// The eight colours a list's face is drawn on. The order of the cases is part of the contract: a face derived
// from a list's identifier picks its tint by index. Stored as the case name, which is also the name of the
// system colour it is drawn with; no other text (no other spelling, no capital letter) is a tint.

#include "MirelundCore/Coding/JsonCodec.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace mirelund::app {

enum class ListTint { blue, indigo, purple, pink, teal, mint, green, cyan };

namespace ListTints {
inline constexpr std::array<ListTint, 8> allCases = {ListTint::blue,  ListTint::indigo, ListTint::purple,
                                                     ListTint::pink,  ListTint::teal,   ListTint::mint,
                                                     ListTint::green, ListTint::cyan};
} // namespace ListTints

[[nodiscard]] std::string_view rawValue(ListTint tint);
// The tint a stored text names exactly, else nothing.
[[nodiscard]] std::optional<ListTint> listTint(std::string_view rawValue);

} // namespace mirelund::app

template <>
struct mirelund::EnumCases<mirelund::app::ListTint> {
    using T = mirelund::app::ListTint;
    static constexpr std::array cases{
        std::pair{T::blue, std::string_view("blue")},     std::pair{T::indigo, std::string_view("indigo")},
        std::pair{T::purple, std::string_view("purple")}, std::pair{T::pink, std::string_view("pink")},
        std::pair{T::teal, std::string_view("teal")},     std::pair{T::mint, std::string_view("mint")},
        std::pair{T::green, std::string_view("green")},   std::pair{T::cyan, std::string_view("cyan")},
    };
};
