/*
 * Keeps the table of releases and their features, and picks from such a table what to announce
 * between two versions. `pick` takes the table as an argument, so it works on any list, in any
 * order.
 */
#include "AppFeature/Tour/WhatsNew.h"

#include "AppFeature/Tour/AppVersion.h"

#include <algorithm>

namespace mirelund::app::WhatsNew {

std::span<const Release> releases() {
    static const std::vector<Release> kReleases{
        {"1.0.7", {Feature::openAtLogin}},
        {"2.0", {Feature::apps, Feature::window, Feature::widget}},
    };
    return kReleases;
}

std::vector<Announcement> pick(std::span<const Release> releases, std::string_view seen, std::string_view current) {
    constexpr std::size_t kMostShown = 3;
    const auto seenVersion = AppVersion::parse(seen);
    const auto currentVersion = AppVersion::parse(current);
    if (!seenVersion || !currentVersion) return {};
    std::vector<std::pair<AppVersion, const Release*>> due;
    for (const auto& release : releases) {
        const auto version = AppVersion::parse(release.version);
        // `due` points into the caller's table, which has to stay put until the announcements are
        // copied out.
        if (version && *version > *seenVersion && *version <= *currentVersion) due.emplace_back(*version, &release);
    }
    std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Announcement> announcements;
    for (const auto& [version, release] : due)
        for (const auto feature : release->features) announcements.push_back({feature, release->version});
    // Cut only after sorting, so the oldest go first: from below 1.0.7 to 2.0 four features are
    // due, and `openAtLogin` is dropped.
    if (announcements.size() > kMostShown) announcements.resize(kMostShown);
    return announcements;
}

} // namespace mirelund::app::WhatsNew
