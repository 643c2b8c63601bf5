#include "Platform/AppIdentity/InstalledApps.h"

#include "Platform/AppIdentity/DesktopEntries.h"
#include "Platform/AppIdentity/TeamTag.h"
#include "Platform/Runtime/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <system_error>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::array kSearchFolders = {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin",
                                       "/sbin",           "/bin",           "/usr/games", "/usr/local/games"};
constexpr std::size_t kMaxListSize = 16 * 1024 * 1024;
constexpr std::size_t kMaxEntries = 4096;

// The program an Exec line runs: its first word, unquoted, past an "env" and its assignments.
std::string execTarget(std::string_view exec) {
    std::vector<std::string> words;
    while (!exec.empty() && words.size() < 16) {
        while (exec.starts_with(' ')) exec.remove_prefix(1);
        if (exec.empty()) break;
        std::string word;
        if (exec.front() == '"') {
            const auto close = exec.find('"', 1);
            word = exec.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
            exec = close == std::string_view::npos ? std::string_view() : exec.substr(close + 1);
        } else {
            const auto space = exec.find(' ');
            word = exec.substr(0, space);
            exec = space == std::string_view::npos ? std::string_view() : exec.substr(space);
        }
        words.push_back(std::move(word));
    }
    std::size_t index = 0;
    if (index < words.size() && fs::path(words[index]).filename() == "env") {
        ++index;
        while (index < words.size() && words[index].find('=') != std::string::npos) ++index;
    }
    return index < words.size() ? words[index] : std::string();
}

std::string resolveTarget(const std::string& target, const SystemRoot& root) {
    if (target.empty() || target.front() == '/') return target;
    if (target.find('/') != std::string::npos) return {};
    for (const auto* folder : kSearchFolders) {
        const auto candidate = std::string(folder) + "/" + target;
        if (::access(root.place(candidate).c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// The packages' file lists: for each package that owns one of `paths`, its name and every path it owns.
std::map<std::string, std::pair<std::string, std::vector<std::string>>> owningPackages(
    const std::set<std::string>& paths, const SystemRoot& root) {
    std::map<std::string, std::pair<std::string, std::vector<std::string>>> owners;
    std::error_code error;
    for (fs::directory_iterator it(root.place("/var/lib/dpkg/info"), error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().extension() != ".list") continue;
        const auto list = readBoundedFile(it->path(), kMaxListSize);
        if (!list) continue;
        std::vector<std::string> owned;
        std::vector<std::string> matched;
        std::string_view text = *list;
        while (!text.empty()) {
            const auto newline = text.find('\n');
            const auto line = text.substr(0, newline);
            text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
            if (line.empty()) continue;
            owned.emplace_back(line);
            if (paths.contains(owned.back())) matched.push_back(owned.back());
        }
        if (matched.empty()) continue;
        auto package = it->path().stem().string();
        package = package.substr(0, package.find(':'));
        for (const auto& path : matched) owners.emplace(path, std::pair(package, owned));
    }
    return owners;
}

} // namespace

namespace {

// The publisher's team of an entry that is not a flatpak, and the executables that share its identity.
struct Publisher {
    std::optional<std::string> team;
    std::vector<std::string> indexed;
};

std::optional<std::string> flatpakTeam(const std::string& application, const SystemRoot& root) {
    std::error_code error;
    for (fs::directory_iterator it(root.place("/var/lib/flatpak/repo/refs/remotes"), error), end; !error && it != end;
         it.increment(error)) {
        if (fs::exists(it->path() / "app" / application, error)) return teamTag("flatpak:" + it->path().filename().string());
    }
    return std::nullopt;
}

Publisher publisherOf(const std::string& executable, const SystemRoot& root,
                      const std::map<std::string, std::pair<std::string, std::vector<std::string>>>& owners) {
    if (const auto owner = owners.find(executable); owner != owners.end())
        return {teamTag("deb:" + owner->second.first), owner->second.second};
    if (struct stat status {}; ::stat(root.place(executable).c_str(), &status) == 0)
        return {teamTag("local:" + std::to_string(status.st_uid)), {executable}};
    return {};
}

} // namespace

InstalledApps InstalledApps::scan(const SystemRoot& root, ExecutableDigests& digests,
                                  const std::vector<fs::path>& userFolders) {
    InstalledApps result;
    std::set<std::string> seen;
    std::map<std::string, std::pair<fs::path, DesktopEntry>> entries;
    auto folders = systemApplicationFolders(root);
    folders.insert(folders.end(), userFolders.begin(), userFolders.end());
    for (const auto& base : folders) {
        std::error_code error;
        for (fs::recursive_directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
            if (seen.size() == kMaxEntries) break;
            if (it->path().extension() != ".desktop" || !it->is_regular_file(error)) continue;
            auto id = desktopEntryID(it->path(), base);
            if (!seen.insert(id).second) continue;
            auto entry = readDesktopEntry(it->path());
            if (!entry || !entry->isShownApplication()) continue;
            entries.emplace(std::move(id), std::pair(it->path(), std::move(*entry)));
        }
    }

    std::map<std::string, std::string> targets;
    std::set<std::string> targetPaths;
    for (const auto& [id, found] : entries) {
        if (!found.second.flatpak.empty()) continue;
        const auto target = resolveTarget(execTarget(found.second.exec), root);
        if (target.empty()) continue;
        targets.emplace(id, target);
        targetPaths.insert(target);
    }
    const auto owners = owningPackages(targetPaths, root);

    for (const auto& [id, found] : entries) {
        const auto& [file, entry] = found;
        InstalledApp app{.bundleID = id, .name = entry.name, .entry = file, .icon = entry.icon, .exec = entry.exec};
        std::vector<std::string> indexed;
        if (!entry.flatpak.empty()) {
            app.team = flatpakTeam(entry.flatpak, root);
            result.flatpaks_.emplace(entry.flatpak, SigningIdentity{id, app.team});
        } else if (const auto target = targets.find(id); target != targets.end()) {
            app.executable = target->second;
            auto publisher = publisherOf(app.executable, root, owners);
            app.team = std::move(publisher.team);
            indexed = std::move(publisher.indexed);
        }
        for (const auto& path : indexed) {
            struct stat status {};
            const auto placed = root.place(path);
            if (::stat(placed.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || (status.st_mode & 0111) == 0)
                continue;
            const UniqueFd fd(::open(placed.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
            if (!fd) continue;
            if (const auto digest = digests.digestOf(fd.get()))
                result.byContent_.emplace(*digest, SigningIdentity{id, app.team});
            if (auto buildID = readBuildID(fd.get()))
                result.byBuildID_.emplace(std::move(*buildID), SigningIdentity{id, app.team});
        }
        result.apps_.push_back(std::move(app));
    }
    return result;
}

std::optional<InstalledApp> InstalledApps::read(const SystemRoot& root, const fs::path& file, std::string id) {
    const auto entry = readDesktopEntry(file);
    if (!entry || entry->type != "Application" || entry->name.empty()) return std::nullopt;
    InstalledApp app{.bundleID = std::move(id), .name = entry->name, .entry = file, .icon = entry->icon,
                     .exec = entry->exec};
    if (!entry->flatpak.empty()) {
        app.team = flatpakTeam(entry->flatpak, root);
        return app;
    }
    app.executable = resolveTarget(execTarget(entry->exec), root);
    if (app.executable.empty()) return app;
    app.team = publisherOf(app.executable, root, owningPackages({app.executable}, root)).team;
    return app;
}

std::optional<SigningIdentity> InstalledApps::identityOfExecutable(int fd, ExecutableDigests& digests) const {
    if (const auto digest = digests.digestOf(fd))
        if (const auto found = byContent_.find(*digest); found != byContent_.end()) return found->second;
    if (const auto buildID = readBuildID(fd))
        if (const auto found = byBuildID_.find(*buildID); found != byBuildID_.end()) return found->second;
    return std::nullopt;
}

std::optional<SigningIdentity> InstalledApps::flatpak(const std::string& applicationID) const {
    const auto found = flatpaks_.find(applicationID);
    if (found == flatpaks_.end()) return std::nullopt;
    return found->second;
}

} // namespace mirelund::platform
