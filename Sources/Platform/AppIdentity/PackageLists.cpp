/*
 * Finds which installed Debian packages list given paths, and picks the runnable programs out of a
 * package's paths. The first step reads dpkg's lists one by one through `listedPaths` and shares
 * one `PackageFiles` among the paths a package owns; the second takes such paths and checks them
 * on disk. Nothing is kept between calls, so each look-up with any paths to find scans the lists
 * anew.
 */
#include "Platform/AppIdentity/PackageLists.h"

#include "Platform/AppIdentity/DesktopEntries.h"
#include "Platform/AppIdentity/LauncherScript.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxListSize = 16 * 1024 * 1024;
constexpr std::size_t kMaxListLines = 262'144;
constexpr std::size_t kMaxPrograms = 1024;

constexpr auto kProgramFolders = std::to_array<std::string_view>(
    {"/usr/bin/", "/usr/sbin/", "/usr/games/", "/usr/lib/", "/usr/libexec/", "/usr/local/bin/", "/usr/local/sbin/",
     "/usr/local/lib/", "/usr/local/games/", "/bin/", "/sbin/", "/opt/"});

// Empty and overlong lines are dropped before the count, so 262,144 usable lines pass and one more
// refuses the whole list.
std::optional<std::vector<std::string>> listedPaths(std::string_view text) {
    std::vector<std::string> paths;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        const auto line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        if (line.empty() || line.size() >= PATH_MAX) continue;
        if (paths.size() == kMaxListLines) return std::nullopt;
        paths.emplace_back(line);
    }
    return paths;
}

} // namespace

// A folder that cannot be opened gives an empty map; an error midway ends the scan and keeps the
// owners found so far.
std::map<std::string, std::shared_ptr<const PackageFiles>> owningPackages(const std::set<std::string>& paths,
                                                                          const SystemRoot& root) {
    std::map<std::string, std::shared_ptr<const PackageFiles>> owners;
    if (paths.empty()) return owners;
    std::error_code error;
    for (fs::directory_iterator it(root.place("/var/lib/dpkg/info"), error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().extension() != ".list") continue;
        const auto text = readBoundedFile(it->path(), kMaxListSize, Links::refuse);
        if (!text) continue;
        auto listed = listedPaths(*text);
        if (!listed || std::ranges::none_of(*listed, [&](const auto& path) { return paths.contains(path); })) continue;
        auto package = it->path().stem().string();
        package = package.substr(0, package.find(':'));
        const auto files = std::make_shared<const PackageFiles>(PackageFiles{std::move(package), std::move(*listed)});
        // `listed` has been moved from by now. `emplace` keeps the first owner when two packages
        // list one path.
        for (const auto& path : files->paths)
            if (paths.contains(path)) owners.emplace(path, files);
    }
    return owners;
}

std::vector<std::string> packagePrograms(const std::vector<std::string>& paths, const SystemRoot& root) {
    std::vector<std::string> programs;
    for (const auto& path : paths) {
        if (programs.size() == kMaxPrograms) break;
        const bool inProgramFolder = std::ranges::any_of(
            kProgramFolders, [&](auto folder) { return path.starts_with(folder) && path.size() > folder.size(); });
        const auto parts = fs::path(path);
        // "/usr/bin/../../etc/x" starts with a program folder yet leads out of it.
        const bool climbs =
            std::ranges::any_of(parts, [](const fs::path& part) { return part == "." || part == ".."; });
        if (!inProgramFolder || climbs || runsHandedCode(path)) continue;
        struct stat status {};
        // `lstat` sees a link itself, which then fails the regular file test; any one execute bit
        // is enough.
        if (::lstat(root.place(path).c_str(), &status) != 0 || !S_ISREG(status.st_mode) || (status.st_mode & 0111) == 0)
            continue;
        programs.push_back(path);
    }
    return programs;
}

} // namespace mirelund::platform
