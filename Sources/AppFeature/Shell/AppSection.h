#pragma once

#include "MirelundCore/Coding/JsonCodec.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace mirelund::app {

// The sections of the app window, in the sidebar's order. A section's text is its case name; only those six
// texts, exactly, name a section.
enum class AppSection { now, lists, schedules, general, coverage, about };

[[nodiscard]] std::string_view rawValue(AppSection section);
[[nodiscard]] std::optional<AppSection> appSectionNamed(std::string_view text);

} // namespace mirelund::app

namespace mirelund {

template <>
struct EnumCases<app::AppSection> {
    static constexpr std::array cases{
        std::pair{app::AppSection::now, std::string_view("now")},
        std::pair{app::AppSection::lists, std::string_view("lists")},
        std::pair{app::AppSection::schedules, std::string_view("schedules")},
        std::pair{app::AppSection::general, std::string_view("general")},
        std::pair{app::AppSection::coverage, std::string_view("coverage")},
        std::pair{app::AppSection::about, std::string_view("about")},
    };
};

} // namespace mirelund
