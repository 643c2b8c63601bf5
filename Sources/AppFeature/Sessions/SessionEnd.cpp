/*
 * Builds the notice for an ended session purely from that session's own record.
 */
#include "AppFeature/Sessions/SessionEnd.h"

#include "AppFeature/Blocklists/Blocklist.h"
#include "AppFeature/Formatting/Typography.h"

namespace mirelund::app::SessionEnd {

SessionEndNotification notification(const SessionState& ended) {
    // An empty name counts as no name, so the title can't come out as a pair of empty quotes.
    const bool named = ended.scheduleName && !ended.scheduleName->empty();
    return {
        "session-end." + ended.id.text(),
        named ? Typography::quoted(*ended.scheduleName) + " is over" : "Session over",
        "No longer blocking " +
            Blocklist::contents(static_cast<long>(ended.domains.size()), static_cast<long>(ended.apps.size())),
    };
}

} // namespace mirelund::app::SessionEnd
