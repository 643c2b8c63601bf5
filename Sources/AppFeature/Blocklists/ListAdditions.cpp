/*
 * Defines the known additions, applies them to lists, and converts the record of finished ones to
 * and from JSON. Applying works on its own copy of the lists and does not consult the record, so
 * the caller passes only the additions still due and saves the outcome.
 */
#include "AppFeature/Blocklists/ListAdditions.h"

#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/DomainValidator.h"
#include "MirelundCore/Text/Unicode.h"

#include <algorithm>

namespace mirelund::app {

const ListAddition ListAddition::youTubeEmbeds = {
    .id = "2026-10-youtube-nocookie",
    .domain = "youtube-nocookie.com",
    .after = "youtu.be",
    .listName = "Video",
    .requiredDomain = "youtube.com",
};

std::span<const ListAddition> ListAdditions::all() {
    // The array copies the constant on the first call, so that call must not come from another
    // file's static initialisation, when the constant may not exist yet.
    static const std::array<ListAddition, 1> additions = {ListAddition::youTubeEmbeds};
    return additions;
}

ListAdditions::Outcome ListAdditions::apply(std::span<const ListAddition> additions, std::vector<Blocklist> lists) {
    Outcome outcome{std::move(lists), false};
    for (const auto& addition : additions)
        for (auto& list : outcome.lists) {
            if (list.name != addition.listName || !list.holds(addition.requiredDomain)) continue;
            if (!list.holds(addition.domain) && list.domains.size() < DomainValidator::maxDomains) {
                // With "youtu.be" as the anchor, [youtu.be, vimeo.com] becomes [youtu.be,
                // youtube-nocookie.com, vimeo.com]. If the anchor is gone, the domain is appended.
                // Only the entry is lower-cased, so the anchor must be given in lower case.
                auto anchor = std::ranges::find_if(
                    list.domains, [&](const std::string& entry) { return lowercased(entry) == addition.after; });
                if (anchor != list.domains.end()) ++anchor;
                list.domains.insert(anchor, addition.domain);
            }
            // Tested after the insertion, so a full list that lacks the domain does not ask for a
            // relink.
            if (list.holds(addition.domain)) outcome.relinkOwed = true;
        }
    return outcome;
}

} // namespace mirelund::app

namespace mirelund {

Json JsonCodec<app::ListAdditionsRecord>::encode(const app::ListAdditionsRecord& record) {
    // A std::set is already in ascending order.
    const std::vector<std::string> done(record.done.begin(), record.done.end());
    return ObjectWriter().field("done", done).field("relinkOwed", record.relinkOwed).done();
}

Decoded<app::ListAdditionsRecord> JsonCodec<app::ListAdditionsRecord>::decode(const Json& json) {
    ObjectReader reader(json);
    const auto done = reader.required<std::vector<std::string>>("done");
    app::ListAdditionsRecord record{{done.begin(), done.end()}, reader.required<bool>("relinkOwed")};
    return reader.finish(std::move(record));
}

} // namespace mirelund
