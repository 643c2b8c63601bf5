/*
 * Turns the daemon's session into the rule set served to the filter, carries it as JSON, and
 * reduces its names to usable hosts. The stored names stay raw throughout; ruleHosts cleans them
 * on each call, on the filter's side when FilterRuleSync takes a reply.
 */
#include "MirelundCore/FilterRuleSet.h"

#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/FlowRules.h"
#include "MirelundCore/Text/TextSet.h"

namespace mirelund {

FilterRuleSet FilterRuleSet::forSession(const std::optional<SessionState>& session, Stuck stuck) {
    if (!session) return FilterRuleSet{.state = stuck == Stuck::yes ? State::unknown : State::idle};
    // On a break without a stuck block this gives idle, yet the session's id and lists are still
    // sent, which is how the filter knows what to watch.
    const bool blocks = !session->isOnBreak() || stuck == Stuck::yes;
    return FilterRuleSet{
        .state = blocks ? State::blocking : State::idle,
        .sessionID = session->id,
        .domains = session->domains,
        .apps = session->apps,
    };
}

std::vector<std::string> FilterRuleSet::ruleHosts() const {
    std::vector<std::string> hosts;
    TextSet taken;
    for (const auto& domain : domains) {
        auto normal = FlowRules::normalised(domain);
        if (!normal || !FlowRules::hostname(*normal)) continue;
        // "Example.com." and "example.com" both normalise to "example.com", so the second insert
        // fails and one host remains. The insert has to read the name before it is moved away.
        if (taken.insert(*normal).second) hosts.push_back(std::move(*normal));
    }
    return hosts;
}

Json JsonCodec<FilterRuleSet>::encode(const FilterRuleSet& rules) {
    return ObjectWriter()
        .field("schemaVersion", rules.schemaVersion)
        .field("state", rules.state)
        .field("sessionID", rules.sessionID)
        .field("domains", rules.domains)
        .field("apps", rules.apps)
        .done();
}

Decoded<FilterRuleSet> JsonCodec<FilterRuleSet>::decode(const Json& json) {
    ObjectReader reader(json);
    // A missing apps list is given an empty default, while a missing domains list has none.
    FilterRuleSet rules{
        .schemaVersion = reader.required<std::int64_t>("schemaVersion"),
        .state = reader.required<FilterRuleSet::State>("state"),
        .sessionID = reader.optional<Uuid>("sessionID"),
        .domains = reader.required<std::vector<std::string>>("domains"),
        .apps = reader.optional<std::vector<AppRule>>("apps", {}),
    };
    return reader.finish(std::move(rules));
}

} // namespace mirelund
