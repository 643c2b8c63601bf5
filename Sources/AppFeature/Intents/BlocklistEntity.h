#pragma once

// A saved block list as a start from outside the application names it, and the query that finds lists for it:
// by identifier, by a piece of the name, all of them, or the ones worth offering (those with a site). Every
// query reads the lists afresh, in stored order; none fails. An identifier no list has any more answers the
// "Deleted list" entity, so a saved start that names it still reads, and is refused only when it runs.

#include "AppFeature/Blocklists/Blocklist.h"
#include "MirelundCore/Uuid.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::app {

struct BlocklistEntity {
    Uuid id;
    std::string name;
    // Distinct sites, letter case aside.
    long siteCount = 0;
    std::string symbol;
    long appCount = 0;

    static constexpr std::string_view typeName = "Block List";
    static constexpr std::string_view missingName = "Deleted list";

    [[nodiscard]] static BlocklistEntity of(const Blocklist& list);
    [[nodiscard]] static BlocklistEntity missing(const Uuid& id);

    bool operator==(const BlocklistEntity&) const = default;
};

struct BlocklistEntityQuery {
    // The store's lists, in stored order; read on the main queue.
    std::function<std::vector<Blocklist>()> lists;

    [[nodiscard]] std::vector<BlocklistEntity> allEntities() const;
    [[nodiscard]] std::vector<BlocklistEntity> entities(std::span<const Uuid> identifiers) const;
    // The lists whose name holds `text`, case and accents aside, once the text is trimmed; none for a blank text.
    [[nodiscard]] std::vector<BlocklistEntity> entities(std::string_view matching) const;
    [[nodiscard]] std::vector<BlocklistEntity> suggestedEntities() const;
};

} // namespace mirelund::app
