#pragma once

#include "MirelundCore/Coding/JsonCodec.h"
#include "MirelundCore/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace mirelund {

// What the filter tells the daemon after putting rules in force, failing to, or keeping its previous rules.
// Decoding accepts any schema version; the reader decides what to make of it.
struct FilterReport {
    enum class Outcome { applied, applyFailed, keptPrevious };

    static constexpr std::int64_t currentSchemaVersion = 1;
    // The daemon refuses, whole, a report whose JSON is longer than this many bytes.
    static constexpr std::size_t maxEncodedSize = 4'096;

    std::int64_t schemaVersion = currentSchemaVersion;
    Outcome outcome = Outcome::applied;
    // The session whose rules are in force; absent when none is.
    std::optional<Uuid> sessionID;
    // Blocked host names plus blocked app rules; what is only watched is not counted.
    std::int64_t ruleCount = 0;
    std::string filterVersion;
    // Why an application failed or the previous rules were kept; absent after a successful one.
    std::optional<std::string> detail;
    // Absent from a filter that does not say, which counts as one that cannot block apps.
    std::optional<bool> supportsApps;
    // Flow sources the filter could not read so far (a process gone before it was read, a malformed token); a
    // process read and found to run no installed app is not one of them.
    std::optional<std::int64_t> unresolvedApps;

    // The report of a filter that enforces app rules.
    [[nodiscard]] static FilterReport capable(Outcome outcome, std::optional<Uuid> sessionID, std::int64_t ruleCount,
                                              std::string filterVersion, std::optional<std::string> detail,
                                              std::int64_t unresolvedApps);

    bool operator==(const FilterReport&) const = default;
};

// The filter's latest report and how long before this status was built it arrived, as the daemon's health
// answer carries it.
struct FilterStatus {
    FilterReport report;
    double secondsSinceReport = 0;

    bool operator==(const FilterStatus&) const = default;
};

template <>
struct EnumCases<FilterReport::Outcome> {
    using Outcome = FilterReport::Outcome;
    static constexpr std::array cases{std::pair{Outcome::applied, std::string_view("applied")},
                                      std::pair{Outcome::applyFailed, std::string_view("applyFailed")},
                                      std::pair{Outcome::keptPrevious, std::string_view("keptPrevious")}};
};

MIRELUND_JSON_CODEC(FilterReport);
MIRELUND_JSON_CODEC(FilterStatus);

} // namespace mirelund
