#pragma once

#include "MirelundCore/Uuid.h"
#include "Platform/Preferences/Shared.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::app {

// The last session started from the application and the lists chosen for it, so that the lists can be shown
// with the session later.
struct StartedLists {
    Uuid sessionID;
    std::vector<Uuid> listIDs;

    // Stored as one string: the session's identifier, ":", then the lists' joined by ",", all upper-case.
    [[nodiscard]] std::string text() const;
    // Nothing for a text without exactly one colon or whose session part is no UUID; list pieces that are empty
    // or no UUID are dropped.
    [[nodiscard]] static std::optional<StartedLists> parse(std::string_view text);

    bool operator==(const StartedLists&) const = default;
};

// The preference "startedLists" as the application keeps it: the text form above, or nothing.
using StartedListsPreference = platform::Shared<std::optional<std::string>>;

} // namespace mirelund::app
