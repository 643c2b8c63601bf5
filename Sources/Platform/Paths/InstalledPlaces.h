#pragma once

// What installing Mirelund puts on the system, under a root: the bundle in the Applications folder, and the
// files placed beside it for everyone (the polkit action of its services tool, its desktop entry, icons and
// AppStream record, the manual pages, the command's completion) with the `mirelund` command's link, and the
// folders made to hold them. One table, for whatever removes them again: nothing outside these places belongs
// to an installation.

#include "Platform/Paths/SystemPaths.h"

#include <filesystem>
#include <vector>

namespace mirelund::platform {

// "/opt/Mirelund.app" under `root`.
[[nodiscard]] std::filesystem::path installedBundle(const SystemRoot& root);
// Every file placed outside the bundle, under `root`, the polkit action first.
[[nodiscard]] std::vector<std::filesystem::path> placedFiles(const SystemRoot& root);
// The folders below the system's own that lead to the placed files, each deeper one before the folder holding
// it: made for our files, they are ours to remove once empty.
[[nodiscard]] std::vector<std::filesystem::path> placedFolders(const SystemRoot& root);
// The `mirelund` command on every user's PATH: a link to the bundle's program.
[[nodiscard]] std::filesystem::path commandLink(const SystemRoot& root);

} // namespace mirelund::platform
