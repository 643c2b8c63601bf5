#pragma once

// Everyday names for well-known sites of the built-in block lists, and the short line of examples a list tile
// shows under a list's name ("Reddit, X, Instagram…"). A domain is looked up lower-cased and without one
// leading "www.", by exact match only: neither its parent domain nor any other subdomain is consulted.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::app::SiteNames {

// The site's name for `domain`, if it has one.
[[nodiscard]] std::optional<std::string_view> name(std::string_view domain);

// The first three distinct names of the list's domains, in domain order, joined by ", ", with "…" when the
// list holds anything more; none when no domain has a name.
[[nodiscard]] std::optional<std::string> examples(const std::vector<std::string>& domains);

} // namespace mirelund::app::SiteNames
