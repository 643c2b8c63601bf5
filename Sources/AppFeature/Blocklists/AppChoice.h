#pragma once

// Whether an installed app can go into a list, and with which rule, or the sentence that says why not. It
// applies the shared app validation the daemon applies at a session's start, so a rule accepted here is
// never refused later for its shape. Pure; never fails.

#include "AppFeature/Blocklists/InstalledApp.h"
#include "MirelundCore/AppRule.h"

#include <string>
#include <variant>

namespace mirelund::app {

namespace AppChoices {
struct Addable {
    AppRule rule;
    bool operator==(const Addable&) const = default;
};
struct Refused {
    std::string reason;
    bool operator==(const Refused&) const = default;
};
} // namespace AppChoices

using AppChoice = std::variant<AppChoices::Addable, AppChoices::Refused>;

// A name longer than 64 characters is cut, not refused.
[[nodiscard]] AppChoice appChoice(const InstalledApp& app);

} // namespace mirelund::app
