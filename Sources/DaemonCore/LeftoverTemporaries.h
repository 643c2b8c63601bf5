#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::daemon {

// What a write cut short by a crash leaves behind: the temporary file it renames into place. Removes from
// `folder` (not below it) every regular file named "<prefix><UUID>.tmp" for one of `prefixes`, as the daemon's
// writers name them (".session.json-", ".schedules.json-", ".pf-reference.json-" in its state folder,
// ".mirelund-" beside the hosts file). Nothing else is touched, whatever its name says. Answers the names
// removed; a folder that cannot be listed removes nothing.
std::vector<std::string> removeLeftoverTemporaries(const std::filesystem::path& folder,
                                                   std::span<const std::string_view> prefixes);

} // namespace mirelund::daemon
