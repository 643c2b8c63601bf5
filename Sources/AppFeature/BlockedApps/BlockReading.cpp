/*
 * Combines what is known of a session into one value, turning the stored list texts into ids
 * before SessionLists::resolve matches them with the session.
 */
#include "AppFeature/BlockedApps/BlockReading.h"

namespace mirelund::app {

std::set<Uuid> BlockReading::selection(const std::optional<std::vector<std::string>>& selectedListIDs,
                                       const std::string& selectedListID) {
    const auto texts = selectedListIDs ? *selectedListIDs : std::vector<std::string>{selectedListID};
    // A set, so an id stored twice counts once.
    std::set<Uuid> ids;
    for (const auto& text : texts) {
        if (auto id = Uuid::parse(text)) ids.insert(*id);
    }
    return ids;
}

BlockReading BlockReading::read(const Sources& sources) {
    // Times still present in the sources are dropped here too.
    if (!sources.session) return {std::nullopt, SessionLists::none(), std::nullopt, std::nullopt};
    const auto chosen = selection(sources.selectedListIDs, sources.selectedListID);
    return {sources.session, SessionLists::resolve(*sources.session, chosen, {}, sources.lists), sources.remaining,
            sources.consumed};
}

} // namespace mirelund::app
