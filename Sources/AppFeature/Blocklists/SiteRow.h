#pragma once

// The rows a block list's contents are shown as: one per blocked site, with its icon or letter badge, and one
// per blocked app, with the icon the system has for it. Rows are values, rebuilt on every redraw.

#include "AppFeature/Blocklists/Blocklist.h"
#include "AppFeature/Blocklists/IconImage.h"
#include "AppFeature/Blocklists/SiteIcon.h"
#include "MirelundCore/AppRule.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::app {

// Identified by its domain.
struct SiteRow {
    std::string domain;
    SiteIcon icon;

    bool operator==(const SiteRow&) const = default;
};

// Identified by the rule's bundle identifier. `icon` is absent for an app the system does not know.
struct AppRow {
    AppRule rule;
    std::optional<IconImage> icon;

    bool operator==(const AppRow&) const = default;
};

// A resource icon for a name, as the site icons client gives it, or nothing.
using SiteImageLookup = std::function<std::optional<IconImage>(std::string_view domain)>;
// An installed app's icon for a bundle identifier, as the app identity client gives it, or nothing.
using AppIconLookup = std::function<std::optional<IconImage>(std::string_view bundleID)>;

// One row per domain, in stored order: the image of the first candidate name that has one, else the letter
// badge on the tint of the list's face.
[[nodiscard]] std::vector<SiteRow> siteRows(const Blocklist& list, const SiteImageLookup& image);
// One row per app rule, in stored order.
[[nodiscard]] std::vector<AppRow> appRows(const Blocklist& list, const AppIconLookup& icon);

} // namespace mirelund::app
