#pragma once

// Which saved lists a running session blocks, worked out again from its contents, since the session record
// carries only domains and app rules: a manual session matches the chosen lists when their contents equal the
// session's; a scheduled one matches its schedule's references; otherwise the first single saved list whose
// own contents equal the session's; otherwise none. Contents are compared as sets: domains as exact text (the
// session's as stored), app rules by all three fields.
//
// `SessionSummary` is the badge, faces and one- or two-line title that the session views show for it.

#include "AppFeature/Blocklists/Blocklist.h"
#include "AppFeature/Blocklists/ListIdentity.h"
#include "MirelundCore/Schedule.h"
#include "MirelundCore/SessionState.h"

#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace mirelund::app {

struct SessionLists {
    // In display order; may name lists that have since been deleted.
    std::vector<std::string> names;
    // The saved lists behind those names that still exist.
    std::vector<Blocklist> lists;

    [[nodiscard]] static const SessionLists& none();
    [[nodiscard]] static SessionLists resolve(const SessionState& session, const std::set<Uuid>& selection,
                                              std::span<const Schedule> schedules, std::span<const Blocklist> lists);

    bool operator==(const SessionLists&) const = default;
};

struct SessionSummary {
    ListIdentity identity;
    std::vector<ListIdentity> faces; // of at most the first three lists
    std::string title;
    std::optional<std::string> detail;

    // `openUntil` is the clock time at which the current break ends, given only while on a break.
    SessionSummary(const SessionState& session, const SessionLists& lists, const std::optional<std::string>& openUntil);

    bool operator==(const SessionSummary&) const = default;
};

} // namespace mirelund::app
