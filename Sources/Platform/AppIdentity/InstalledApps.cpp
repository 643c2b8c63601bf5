#include "Platform/AppIdentity/InstalledApps.h"

#include "Platform/AppIdentity/DesktopEntries.h"
#include "Platform/AppIdentity/LauncherScript.h"
#include "Platform/AppIdentity/PackageLists.h"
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

constexpr std::array kSearchFolders = {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin",  "/usr/bin",
                                       "/sbin",           "/bin",           "/usr/games", "/usr/local/games"};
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
        if (fs::exists(it->path() / "app" / application, error))
            return teamTag("flatpak:" + it->path().filename().string());
    }
    return std::nullopt;
}

using Owners = std::map<std::string, std::shared_ptr<const PackageFiles>>;

Publisher publisherOf(const std::string& executable, const SystemRoot& root, const Owners& owners) {
    if (const auto owner = owners.find(executable); owner != owners.end())
        return {teamTag("deb:" + owner->second->package), owner->second->paths};
    if (struct stat status{}; ::stat(root.place(executable).c_str(), &status) == 0)
        return {teamTag("local:" + std::to_string(status.st_uid)), {executable}};
    return {};
}

// Where the entry `file`, placed under `root`, lies on the machine; nothing for a file outside the root.
std::optional<std::string> machinePath(const fs::path& file, const SystemRoot& root) {
    const auto relative = file.lexically_relative(root.folder());
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    return "/" + relative.string();
}

// A regular file someone may execute, its links followed as running it would.
bool isProgram(const std::string& path, const SystemRoot& root) {
    struct stat status {};
    return ::stat(root.place(path).c_str(), &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & 0111) != 0;
}

// The programs the launcher script `executable` of an entry runs: those it execs by path, and those of the
// package that ships the entry.
struct LauncherPrograms {
    std::vector<std::string> execd;
    std::vector<std::string> packaged;
};

LauncherPrograms launcherPrograms(const std::string& executable, const std::string& script,
                                  const std::optional<std::string>& entry, const SystemRoot& root,
                                  const Owners& owners) {
    LauncherPrograms programs{.execd = launcherExecTargets(script)};
    if (const auto owner = entry ? owners.find(*entry) : owners.end(); owner != owners.end())
        programs.packaged = packagePrograms(owner->second->paths, root);
    // The script itself keeps the identity it has as the Exec target.
    const auto notProgram = [&](const std::string& program) {
        return program == executable || !isProgram(program, root);
    };
    std::erase_if(programs.execd, notProgram);
    std::erase_if(programs.packaged, notProgram);
    return programs;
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

    // Each Exec target, and for one that is a script, the script and where its entry lies on the machine, so
    // that one pass over the package lists finds the packages of both.
    struct Target {
        std::string path;
        std::optional<std::string> script;
        std::optional<std::string> entry;
    };
    std::map<std::string, Target> targets;
    std::set<std::string> owned;
    for (const auto& [id, found] : entries) {
        if (!found.second.flatpak.empty()) continue;
        Target target{.path = resolveTarget(execTarget(found.second.exec), root)};
        if (target.path.empty()) continue;
        owned.insert(target.path);
        target.script = readLauncherScript(root.place(target.path));
        if (target.script) target.entry = machinePath(found.first, root);
        if (target.entry) owned.insert(*target.entry);
        targets.emplace(id, std::move(target));
    }
    const auto owners = owningPackages(owned, root);

    const auto index = [&](const std::string& path, const SigningIdentity& identity) {
        if (!isProgram(path, root)) return;
        const auto fd = openRegularFile(root.place(path));
        if (!fd) return;
        if (const auto digest = digests.digestOf(fd.get())) result.byContent_.emplace(*digest, identity);
        if (auto buildID = readBuildID(fd.get())) result.byBuildID_.emplace(std::move(*buildID), identity);
    };
    // A program that several apps claim is the app's whose claim is surest: its own executables first, then
    // the programs of the package that ships a launcher's entry, then those a launcher execs by path; the first
    // by bundle identifier among equals. So a wrapper that opens another app's program (with a profile of its
    // own, say) never takes that app's processes.
    std::vector<std::pair<std::string, SigningIdentity>> packaged;
    std::vector<std::pair<std::string, SigningIdentity>> execd;
    for (const auto& [id, found] : entries) {
        const auto& [file, entry] = found;
        InstalledApp app{.bundleID = id, .name = entry.name, .entry = file, .icon = entry.icon, .exec = entry.exec};
        if (!entry.flatpak.empty()) {
            app.team = flatpakTeam(entry.flatpak, root);
            result.flatpaks_.emplace(entry.flatpak, SigningIdentity{id, app.team});
        } else if (const auto target = targets.find(id); target != targets.end()) {
            app.executable = target->second.path;
            const auto publisher = publisherOf(app.executable, root, owners);
            app.team = publisher.team;
            const SigningIdentity identity{id, app.team};
            for (const auto& path : publisher.indexed) index(path, identity);
            if (target->second.script) {
                auto programs =
                    launcherPrograms(app.executable, *target->second.script, target->second.entry, root, owners);
                for (const auto& path : programs.packaged) packaged.emplace_back(path, identity);
                for (auto& path : programs.execd) execd.emplace_back(path, identity);
                app.programs = std::move(programs.execd);
                for (auto& path : programs.packaged)
                    if (std::ranges::find(app.programs, path) == app.programs.end())
                        app.programs.push_back(std::move(path));
            }
        }
        result.apps_.push_back(std::move(app));
    }
    for (const auto& [path, identity] : packaged) index(path, identity);
    for (const auto& [path, identity] : execd) index(path, identity);
    return result;
}

std::optional<InstalledApp> InstalledApps::read(const SystemRoot& root, const fs::path& file, std::string id) {
    const auto entry = readDesktopEntry(file);
    if (!entry || entry->type != "Application" || entry->name.empty()) return std::nullopt;
    InstalledApp app{
        .bundleID = std::move(id), .name = entry->name, .entry = file, .icon = entry->icon, .exec = entry->exec};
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
