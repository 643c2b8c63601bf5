/*
 * Sweeps one folder for abandoned temporary files, testing the name first so that lstat is spent
 * only on entries whose name matches.
 */
#include "DaemonCore/LeftoverTemporaries.h"

#include "MirelundCore/Uuid.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace mirelund::daemon {
namespace {

constexpr std::string_view kSuffix = ".tmp";

[[nodiscard]] bool isLeftover(std::string_view name, std::span<const std::string_view> prefixes) {
    if (!name.ends_with(kSuffix)) return false;
    return std::ranges::any_of(prefixes, [&](std::string_view prefix) {
        if (!name.starts_with(prefix)) return false;
        // For the prefix ".mirelund-" (10 characters) and a name of 50, 50 - 10 - 4 leaves the 36
        // characters of a UUID.
        const auto identifier = name.substr(prefix.size(), name.size() - prefix.size() - kSuffix.size());
        return Uuid::parse(identifier).has_value();
    });
}

} // namespace

std::vector<std::string> removeLeftoverTemporaries(const std::filesystem::path& folder,
                                                   std::span<const std::string_view> prefixes) {
    std::vector<std::string> removed;
    std::error_code failure;
    // Errors land in failure instead of being thrown; a listing that breaks off midway ends the
    // loop, and the names removed so far are still returned.
    for (std::filesystem::directory_iterator entry(folder, failure), end; !failure && entry != end;
         entry.increment(failure)) {
        const auto name = entry->path().filename().string();
        struct stat status {};
        // lstat does not follow links, so a symbolic link with a matching name is no regular file
        // and stays.
        if (!isLeftover(name, prefixes) || ::lstat(entry->path().c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        if (::unlink(entry->path().c_str()) == 0) removed.push_back(name);
    }
    return removed;
}

} // namespace mirelund::daemon
