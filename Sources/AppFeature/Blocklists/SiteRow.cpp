/*
 * Builds display rows by asking the given lookups for pictures, synchronously and once more for
 * each row on every call, so slow lookups slow the redraw.
 */
#include "AppFeature/Blocklists/SiteRow.h"

namespace mirelund::app {

std::vector<SiteRow> siteRows(const Blocklist& list, const SiteImageLookup& image) {
    std::vector<SiteRow> rows;
    rows.reserve(list.domains.size());
    const auto tint = list.identity().tint;
    for (const auto& domain : list.domains) {
        std::optional<SiteIcon> icon;
        for (const auto& candidate : SiteIcons::candidates(domain))
            if (auto found = image(candidate)) {
                icon = SiteIcons::Image{std::move(*found)};
                break;
            }
        rows.push_back(
            {domain, icon ? std::move(*icon) : SiteIcon(SiteIcons::Letter{SiteIcons::letter(domain), tint})});
    }
    return rows;
}

std::vector<AppRow> appRows(const Blocklist& list, const AppIconLookup& icon) {
    std::vector<AppRow> rows;
    rows.reserve(list.apps.size());
    for (const auto& rule : list.apps) rows.push_back({rule, icon(rule.bundleID)});
    return rows;
}

} // namespace mirelund::app
