#pragma once

// What blocked-app enforcement knows of the session: the session as the monitor last knows it, the lists it
// blocks, and the monitor's reckoning of the seconds left in the current phase and of the session consumed.
// Without a session everything else is empty or absent. `read` builds one reading from its sources; it is pure
// but for the observed values it reads, so that an Observer around it hears every change.

#include "AppFeature/Sessions/SessionLists.h"
#include "MirelundCore/SessionState.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mirelund::app {

struct BlockReading {
    std::optional<SessionState> session;
    SessionLists lists;
    std::optional<double> remaining;
    std::optional<double> consumed;

    bool operator==(const BlockReading&) const = default;

    struct Sources {
        std::optional<SessionState> session;
        // "selectedListIDs" (absent unless stored) and the older "selectedListID".
        std::optional<std::vector<std::string>> selectedListIDs;
        std::string selectedListID;
        std::span<const Blocklist> lists;
        std::optional<double> remaining;
        std::optional<double> consumed;
    };
    [[nodiscard]] static BlockReading read(const Sources& sources);
    // The chosen lists: "selectedListIDs" when stored, even empty, else "selectedListID"; texts that are no
    // UUIDs are dropped.
    [[nodiscard]] static std::set<Uuid> selection(const std::optional<std::vector<std::string>>& selectedListIDs,
                                                  const std::string& selectedListID);
};

} // namespace mirelund::app
