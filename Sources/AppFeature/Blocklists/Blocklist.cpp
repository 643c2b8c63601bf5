/*
 * Merges, checks and describes block lists, and converts a single one to and from JSON. `problem`
 * counts through the same `unionOf` and `unionApps` that give the merged sites and apps, so a
 * repeated entry does not use up the limit twice. The face is built in layers: `defaultFace` gives
 * the base, `identity` lays the usable stored parts over it, and `hasChosenFace` and `resetFace`
 * rest on these.
 */
#include "AppFeature/Blocklists/Blocklist.h"

#include "MirelundCore/AppValidator.h"
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/DomainValidator.h"
#include "MirelundCore/Text/Unicode.h"

#include <algorithm>
#include <unordered_set>

namespace mirelund::app {

bool Blocklist::holds(std::string_view domain) const {
    // Only the stored entry is lower-cased: an entry "Example.com" matches "example.com", but a
    // `domain` passed as "Example.com" matches nothing.
    return std::ranges::any_of(domains, [&](const std::string& entry) { return lowercased(entry) == domain; });
}

std::vector<Blocklist> Blocklist::resolve(std::span<const Uuid> ids, std::span<const Blocklist> lists) {
    const std::unordered_set<Uuid> wanted(ids.begin(), ids.end());
    std::unordered_set<Uuid> taken;
    std::vector<Blocklist> found;
    // `wanted` absorbs repeated ids and `taken` drops a second list with the same id. An id that
    // no list has is skipped silently, so the result can be shorter than the choice.
    for (const auto& list : lists)
        if (wanted.contains(list.id) && taken.insert(list.id).second) found.push_back(list);
    return found;
}

std::vector<std::string> Blocklist::unionOf(std::span<const Blocklist> lists) {
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    for (const auto& list : lists)
        for (const auto& domain : list.domains) {
            // Lower-cased before the comparison, so "A.com" followed by "a.com" gives one "a.com",
            // at the place of the first.
            auto name = lowercased(domain);
            if (seen.insert(name).second) names.push_back(std::move(name));
        }
    return names;
}

std::vector<AppRule> Blocklist::unionApps(std::span<const Blocklist> lists) {
    std::vector<AppRule> rules;
    std::unordered_set<std::string> seen;
    // The key joins team and bundle identifier, as in "T1/app"; a rule without a team gives
    // "/app". The same app with and without a team thus counts as two rules.
    for (const auto& list : lists)
        for (const auto& rule : list.apps)
            if (seen.insert(rule.teamID.value_or("") + "/" + rule.bundleID).second) rules.push_back(rule);
    return rules;
}

std::optional<std::string> Blocklist::problem(std::span<const Blocklist> blocking) {
    // Checked list by list, because an empty list among full ones would not show in the merged
    // counts below.
    for (const auto& list : blocking)
        if (list.isEmpty()) return "\u201C" + list.name + "\u201D has nothing in it yet.";
    const auto canBlock = [](std::size_t limit) {
        return " \u2014 Mirelund can block " + std::to_string(limit) + " at once.";
    };
    if (const auto apps = unionApps(blocking).size(); apps > AppValidator::maxApps)
        return "Together these come to " + std::to_string(apps) + " apps" + canBlock(AppValidator::maxApps);
    if (const auto sites = unionOf(blocking).size(); sites > DomainValidator::maxDomains) {
        // A single list is named in the sentence. Several are described by their merged count:
        // lists of 3 and 4 sites that share one come to 6.
        if (blocking.size() == 1)
            return "\u201C" + blocking.front().name + "\u201D has " + std::to_string(sites) + " sites" +
                   canBlock(DomainValidator::maxDomains);
        return "Together these come to " + std::to_string(sites) + " sites" + canBlock(DomainValidator::maxDomains);
    }
    return std::nullopt;
}

std::string Blocklist::sitesText(long count) { return count == 1 ? "1 site" : std::to_string(count) + " sites"; }

std::string Blocklist::appsText(long count) { return count == 1 ? "1 app" : std::to_string(count) + " apps"; }

std::string Blocklist::contents(long siteCount, long appCount) {
    // Without apps the site count is given even when it is zero, so an empty list reads "0 sites".
    if (appCount < 1) return sitesText(siteCount);
    if (siteCount > 0) return sitesText(siteCount) + " and " + appsText(appCount);
    return appsText(appCount);
}

ListIdentity Blocklist::defaultFace() const {
    if (auto face = ListIdentity::starter(name)) return *face;
    return ListIdentity::derived(id);
}

ListIdentity Blocklist::identity() const {
    // Starts from the default face and overwrites only what is usable, so an unknown stored symbol
    // does not cost the list its stored tint.
    auto face = defaultFace();
    if (icon && ListIdentity::symbolExists(*icon)) face.symbol = *icon;
    if (tint)
        if (auto stored = listTint(*tint)) face.tint = *stored;
    return face;
}

// Compares the faces as shown, so stored values that cannot be used, or that equal the default, do
// not count as a choice.
bool Blocklist::hasChosenFace() const { return identity() != defaultFace(); }

void Blocklist::setFace(const ListIdentity& face) {
    icon = face.symbol;
    tint = std::string(rawValue(face.tint));
}

// The default is worked out from the name before it is stored. If a later rename changes the
// default face, `hasChosenFace` becomes true although nobody picked one.
void Blocklist::resetFace() { setFace(defaultFace()); }

} // namespace mirelund::app

namespace mirelund {

// The keys must match those in `decode`: with "domains" renamed only here, new records would fail
// to decode, and with "apps" renamed they would read back without their apps.
Json JsonCodec<app::Blocklist>::encode(const app::Blocklist& list) {
    return ObjectWriter()
        .field("id", list.id)
        .field("name", list.name)
        .field("domains", list.domains)
        .field("apps", list.apps)
        .field("note", list.note)
        .field("icon", list.icon)
        .field("tint", list.tint)
        .done();
}

Decoded<app::Blocklist> JsonCodec<app::Blocklist>::decode(const Json& json) {
    ObjectReader reader(json);
    app::Blocklist list{
        .id = reader.required<Uuid>("id"),
        .name = reader.required<std::string>("name"),
        .domains = reader.required<std::vector<std::string>>("domains"),
        .apps = reader.optional<std::vector<AppRule>>("apps", {}),
        .note = reader.optional<std::string>("note"),
        .icon = reader.optional<std::string>("icon"),
        .tint = reader.optional<std::string>("tint"),
    };
    return reader.finish(std::move(list));
}

} // namespace mirelund
