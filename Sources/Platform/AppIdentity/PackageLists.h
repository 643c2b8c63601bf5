#pragma once

// What the installed Debian packages put on the machine, as dpkg's file lists under `root` record it
// (/var/lib/dpkg/info/<package>[:<arch>].list, one path a line). These are root's files, read as if they were
// anyone's: a list that is no regular file, is reached through a link, or is over 16 MiB or 262,144 lines is
// passed over whole, and a line longer than a path can be names nothing.

#include "Platform/Paths/SystemPaths.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace mirelund::platform {

struct PackageFiles {
    // Without its architecture ("chromium", not "chromium:amd64").
    std::string package;
    std::vector<std::string> paths;

    bool operator==(const PackageFiles&) const = default;
};

// For each of `paths` (paths of the machine) that a package's list names, that package's files.
[[nodiscard]] std::map<std::string, std::shared_ptr<const PackageFiles>>
owningPackages(const std::set<std::string>& paths, const SystemRoot& root);

// The programs among a package's `paths`, in their order, at most 1024: regular files someone may execute,
// under the usual program folders (/usr/bin, /usr/lib, /opt and their like), that run no code they are handed
// (LauncherScript's `runsHandedCode`). A link is passed over: the file it leads to is listed too when the
// package installs it, and a link elsewhere is no program of the package's.
[[nodiscard]] std::vector<std::string> packagePrograms(const std::vector<std::string>& paths, const SystemRoot& root);

} // namespace mirelund::platform
