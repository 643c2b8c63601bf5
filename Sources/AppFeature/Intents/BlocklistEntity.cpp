/*
 * Turns saved block lists into entities: a query reads `lists` at most once, then converts the
 * lists it picks through `of`. Only the lookup by identifier can answer with `missing`; the other
 * queries leave out what does not fit.
 */
#include "AppFeature/Intents/BlocklistEntity.h"

#include "MirelundCore/Text/Collation.h"
#include "MirelundCore/Text/Unicode.h"

#include <algorithm>

namespace mirelund::app {

// The union takes several lists, so this one is wrapped alone; sites that differ only in letter
// case then count once, while apps count as stored.
BlocklistEntity BlocklistEntity::of(const Blocklist& list) {
    const std::vector<Blocklist> alone{list};
    return {list.id, list.name, static_cast<long>(Blocklist::unionOf(alone).size()), list.identity().symbol,
            static_cast<long>(list.apps.size())};
}

BlocklistEntity BlocklistEntity::missing(const Uuid& id) { return {id, std::string(missingName), 0, "trash", 0}; }

std::vector<BlocklistEntity> BlocklistEntityQuery::allEntities() const {
    std::vector<BlocklistEntity> found;
    for (const auto& list : lists()) found.push_back(BlocklistEntity::of(list));
    return found;
}

std::vector<BlocklistEntity> BlocklistEntityQuery::entities(std::span<const Uuid> identifiers) const {
    const auto saved = lists();
    std::vector<BlocklistEntity> found;
    // One entity for each identifier, in the order given: B, a deleted X and B again give B,
    // "Deleted list", B.
    for (const auto& id : identifiers) {
        const auto list = std::ranges::find(saved, id, &Blocklist::id);
        found.push_back(list == saved.end() ? BlocklistEntity::missing(id) : BlocklistEntity::of(*list));
    }
    return found;
}

std::vector<BlocklistEntity> BlocklistEntityQuery::entities(std::string_view matching) const {
    const auto text = trimmingWhitespaceAndNewlines(matching);
    if (text.empty()) return {};
    const NameSearch search(text);
    std::vector<BlocklistEntity> found;
    for (const auto& list : lists()) {
        if (search.foundIn(list.name)) found.push_back(BlocklistEntity::of(list));
    }
    return found;
}

std::vector<BlocklistEntity> BlocklistEntityQuery::suggestedEntities() const {
    std::vector<BlocklistEntity> found;
    for (const auto& list : lists()) {
        // A list with apps but no site is left out.
        if (!list.domains.empty()) found.push_back(BlocklistEntity::of(list));
    }
    return found;
}

} // namespace mirelund::app
