/*
 * Finds the break that contains the current session second and decides between its start and
 * ending notices. The function keeps no state: it only looks identifiers up in `posted`, so the
 * caller has to add each returned one before asking again. Words supplies the phrase, and
 * `resumesAt` the clock time that completes it.
 */
#include "AppFeature/Sessions/BreakNotice.h"

#include <algorithm>
#include <vector>

namespace mirelund::app::BreakNotice {

Words::Words(long sites, std::span<const std::string> apps) {
    // Tested first, so a session without apps gets the sites' words whatever the site count.
    if (apps.empty()) {
        start = "The sites are open until";
        ending = "The sites are blocked again at";
    } else if (sites > 0 && apps.size() == 1) {
        start = "The sites and " + apps.front() + " can be used until";
        ending = "The sites and " + apps.front() + " are blocked again at";
    } else if (sites > 0) {
        start = "The sites and apps can be used until";
        ending = "The sites and apps are blocked again at";
    } else if (apps.size() == 1) {
        start = apps.front() + " can be used until";
        ending = apps.front() + " is blocked again at";
    } else {
        start = "The apps can be used until";
        ending = "The apps are blocked again at";
    }
}

std::optional<BreakNotification> due(const SessionState& session, double consumed, const std::set<std::string>& posted,
                                     const std::function<std::string(double)>& resumesAt) {
    // The end is exclusive: a break at 1500 lasting 300 covers 1500 up to, but not including,
    // 1800. At 1800 no notice is due.
    const auto window = std::ranges::find_if(session.breaks, [consumed](const BreakWindow& w) {
        return w.start <= consumed && consumed < w.start + w.length;
    });
    if (window == session.breaks.end()) return std::nullopt;
    const double left = window->start + window->length - consumed;

    std::vector<std::string> appNames;
    appNames.reserve(session.apps.size());
    for (const auto& app : session.apps) appNames.push_back(app.name);
    const Words words(static_cast<long>(session.domains.size()), appNames);
    const std::string suffix = session.id.text() + "." + std::to_string(static_cast<long long>(window->start));

    // For that same break, 61 seconds are left at 1739 and the start notice applies; at 1740
    // exactly 60 are left and the ending notice takes over. A break of 60 seconds or less never
    // enters this branch.
    if (window->length > lead && left <= lead) {
        std::string id = "break-ending." + suffix;
        if (posted.contains(id)) return std::nullopt;
        return BreakNotification{std::move(id), "Blocking again in a minute",
                                 words.ending + " " + resumesAt(left) + "."};
    }
    std::string id = "break-start." + suffix;
    if (posted.contains(id)) return std::nullopt;
    return BreakNotification{std::move(id), "Break", words.start + " " + resumesAt(left) + "."};
}

} // namespace mirelund::app::BreakNotice
