#pragma once

// Turns what a user types or pastes into the site field into the one domain a list stores, or into the
// sentence that says why it cannot be one. What a browser shows around a name (scheme, user, path, query,
// fragment, port, trailing dots) is stripped and the rest lower-cased; it must then pass the same domain
// validator the daemon applies to every session, so a list never holds a name a session would refuse.
// One entry is one name: an entry is never split into several.

#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace mirelund::app {

namespace DomainEntry {

// The normalised name, not yet in the list.
struct Valid {
    std::string domain;
    bool operator==(const Valid&) const = default;
};
// The normalised name, which the list already holds exactly.
struct Duplicate {
    std::string domain;
    bool operator==(const Duplicate&) const = default;
};
// Not a domain name; the sentence to show.
struct Invalid {
    std::string reason;
    bool operator==(const Invalid&) const = default;
};
// Nothing left after normalising; nothing to show.
struct Empty {
    bool operator==(const Empty&) const = default;
};

using Result = std::variant<Valid, Duplicate, Invalid, Empty>;

// `existing` is the list's domains as stored; the duplicate test is exact.
[[nodiscard]] Result parse(std::string_view text, std::span<const std::string> existing);
// The stripping and lower-casing alone. A leading "www." and inner white space stay; no international name
// is converted.
[[nodiscard]] std::string normalise(std::string_view text);

} // namespace DomainEntry

} // namespace mirelund::app
