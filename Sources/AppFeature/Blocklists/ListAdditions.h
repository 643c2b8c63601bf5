#pragma once

// One-time additions that bring lists saved by an earlier version up to the built-in list of the same name:
// each adds one domain behind a given entry, to every list that has exactly the given name and still holds
// a given domain. The store applies those not yet recorded as done and records them, with the flag that says
// the schedules must be sent again, in "list-additions.json". `apply` is pure and never fails.

#include "AppFeature/Blocklists/Blocklist.h"
#include "MirelundCore/Coding/JsonCodec.h"

#include <array>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace mirelund::app {

struct ListAddition {
    std::string id;
    // Lower case.
    std::string domain;
    std::string after;
    std::string listName;
    // A domain the list must still hold (`requires` is a keyword).
    std::string requiredDomain;

    static const ListAddition youTubeEmbeds;

    bool operator==(const ListAddition&) const = default;
};

// What "list-additions.json" holds: the additions applied so far and whether the schedules owe a relink.
// Both keys are required when read; "done" is written sorted.
struct ListAdditionsRecord {
    std::set<std::string> done;
    bool relinkOwed = false;

    bool operator==(const ListAdditionsRecord&) const = default;
};

namespace ListAdditions {
// Every addition, in the order they are applied.
[[nodiscard]] std::span<const ListAddition> all();

struct Outcome {
    std::vector<Blocklist> lists;
    // True when some list an addition concerns holds its domain afterwards, even if it held it before.
    bool relinkOwed = false;

    bool operator==(const Outcome&) const = default;
};

// The lists keep their order and number; a list already at the 500-site limit is left as it is.
[[nodiscard]] Outcome apply(std::span<const ListAddition> additions, std::vector<Blocklist> lists);
} // namespace ListAdditions

} // namespace mirelund::app

namespace mirelund {
MIRELUND_JSON_CODEC(app::ListAdditionsRecord);
} // namespace mirelund
