#pragma once

// The two "mirelund" links by which a widget reaches the application: `now` ("mirelund://now") shows its
// window, and `start` ("mirelund://start?token=…&arm=…") wakes it to start a press confirmed on the start
// widget. One definition for both sides: the widget host writes the address, the application reads it back.
//
// Reading is strict and exact: the scheme "mirelund" and the hosts "now" and "start" are compared case for
// case; `now` takes no query at all (not even an empty one); `start` takes the first "token" item, which must
// be non-empty, and the first "arm" item, which must be a hyphenated identifier. Other items, a path and a
// fragment are ignored. A user, password or port makes the address no widget link.

#include "MirelundCore/Uuid.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace mirelund::widget {

struct WidgetLink {
    struct Start {
        std::string token;
        Uuid armID;

        bool operator==(const Start&) const = default;
    };
    struct Now {
        bool operator==(const Now&) const = default;
    };

    std::variant<Start, Now> link;

    [[nodiscard]] static WidgetLink start(std::string token, Uuid armID) { return {Start{std::move(token), armID}}; }
    [[nodiscard]] static WidgetLink now() { return {Now{}}; }

    // Absent for an address that is no widget link.
    [[nodiscard]] static std::optional<WidgetLink> read(std::string_view address);
    // The address; absent when the link cannot be written as one (a token that is empty or holds a byte no
    // address may carry), so that nothing opens an address that would not come back as this link.
    [[nodiscard]] std::optional<std::string> url() const;

    bool operator==(const WidgetLink&) const = default;
};

} // namespace mirelund::widget
