#pragma once

// Well-known apps paired with the web site of the same service, so that adding the app to a list can offer
// its site too. Constant data.

#include "MirelundCore/AppRule.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace mirelund::app::AppSites {

// Desktop-entry ID (an app's bundle identifier here) to site.
[[nodiscard]] const std::map<std::string, std::string, std::less<>>& table();
// The site for the rule's bundle identifier, matched exactly and case-sensitively; team and name play no part.
[[nodiscard]] std::optional<std::string> site(const AppRule& app);

} // namespace mirelund::app::AppSites
