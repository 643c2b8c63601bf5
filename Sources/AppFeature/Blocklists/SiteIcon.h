#pragma once

// The picture beside a blocked site: an icon from the application's resources, or a badge with one letter on
// the list's tint. The rules below turn a host name into the names a resource icon is looked up under and
// into the badge letter. All are pure; nothing fails (a host with no letter gets "?").
//
// Host names are split into labels at every "." with empty labels dropped. Labels count as an address when
// there are none, or when every one is made of digits only.

#include "AppFeature/Blocklists/IconImage.h"
#include "AppFeature/Blocklists/ListTint.h"

#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mirelund::app {

namespace SiteIcons {
struct Image {
    IconImage image;
    bool operator==(const Image&) const = default;
};
struct Letter {
    std::string letter;
    ListTint tint = ListTint::blue;
    bool operator==(const Letter&) const = default;
};
} // namespace SiteIcons

using SiteIcon = std::variant<SiteIcons::Image, SiteIcons::Letter>;

namespace SiteIcons {
// Labels that, in front of a two-letter last label, belong to the registrable part of a name ("co" in co.uk).
[[nodiscard]] const std::set<std::string, std::less<>>& secondLevelLabels();
// The last two labels, or three under a two-letter last label behind one of `secondLevelLabels`; the host
// as given when it has fewer than three labels or is an address.
[[nodiscard]] std::string registrableDomain(std::string_view host);
// The whole host, then each shorter suffix down to the registrable domain, most specific first.
[[nodiscard]] std::vector<std::string> candidates(std::string_view host);
// The first character, upper-cased, of the registrable domain (of the host itself for an address).
[[nodiscard]] std::string letter(std::string_view host);
} // namespace SiteIcons

} // namespace mirelund::app
