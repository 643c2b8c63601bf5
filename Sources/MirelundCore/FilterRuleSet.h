#pragma once

#include "MirelundCore/AppRule.h"
#include "MirelundCore/Coding/JsonCodec.h"
#include "MirelundCore/SessionState.h"
#include "MirelundCore/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirelund {

// What the daemon tells the filter to enforce. Decoding accepts any schema version; a filter keeps its previous
// rules for one it does not support.
struct FilterRuleSet {
    // `idle`: nothing is blocked, and with a session the names and apps are watched (a break). `blocking`: the
    // names and apps are blocked. `unknown`: the daemon cannot say what is in force; the filter keeps its rules.
    enum class State { idle, blocking, unknown };

    // Whether the daemon's block is stuck: written, with no session that accounts for it.
    enum class Stuck { no, yes };

    static constexpr std::int64_t currentSchemaVersion = 1;

    std::int64_t schemaVersion = currentSchemaVersion;
    State state = State::idle;
    std::optional<Uuid> sessionID;
    // The session's names exactly as it holds them: neither normalised nor reduced during a break.
    std::vector<std::string> domains;
    std::vector<AppRule> apps;

    // The rule set the daemon serves for its published session. A session blocks its names and apps, except that
    // during a break they are only watched; a stuck block overrides the break, and without a session a stuck
    // daemon serves `unknown` so that the filter keeps what it has.
    [[nodiscard]] static FilterRuleSet forSession(const std::optional<SessionState>& session, Stuck stuck);

    [[nodiscard]] bool isSupported() const { return schemaVersion == currentSchemaVersion; }
    // The host names the filter acts on: `domains` normalised, without anything that is not a host name (such as
    // a numeric address), each once, in order of first appearance.
    [[nodiscard]] std::vector<std::string> ruleHosts() const;

    bool operator==(const FilterRuleSet&) const = default;
};

template <>
struct EnumCases<FilterRuleSet::State> {
    using State = FilterRuleSet::State;
    static constexpr std::array cases{std::pair{State::idle, std::string_view("idle")},
                                      std::pair{State::blocking, std::string_view("blocking")},
                                      std::pair{State::unknown, std::string_view("unknown")}};
};

MIRELUND_JSON_CODEC(FilterRuleSet);

} // namespace mirelund
