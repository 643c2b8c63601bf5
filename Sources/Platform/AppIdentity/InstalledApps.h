#pragma once

// The apps installed on the machine, as the desktop entries in the system's XDG application folders
// (/usr/local/share/applications, /usr/share/applications and flatpak's exports, in that order, then any folders of
// the user's given; an ID found twice is the first folder's) describe them, and the index of their executables'
// content. An app is an entry of Type=Application that is neither Hidden nor NoDisplay; its bundle identifier is the
// entry's ID (its path below the folder, "/" as "-", without ".desktop"), its name the entry's Name, and its team
// the tag of its publisher: "flatpak:<remote>" for a flatpak (none when its remote cannot be found), "deb:<package>"
// when a package owns its executable, else "local:<uid of the executable's owner>". The index holds each app's Exec
// target (searched in the usual PATH folders when bare); for a packaged app, every executable its package owns, so
// that its helpers share its identity; and, when the Exec target is a launcher script, the programs it runs: those
// it execs by path (LauncherScript) and those of the package that ships the entry (PackageLists), since the process
// a person knows as the app runs those, never the script. A program several apps share is the app's whose claim is
// surest: its own executable or its package's, then the package that ships a launcher's entry, then a launcher's
// exec; the first by bundle identifier among equals. A flatpak's executables live in its sandbox and are not
// indexed. Each executable is indexed by its content and by its GNU build-id, so that a copy with bytes appended or
// stripped keeps its app's identity. Unreadable, oversized or odd entries are left out. Everything is read under
// `root`.

#include "Platform/AppIdentity/AppIdentitySource.h"
#include "Platform/AppIdentity/BuildID.h"
#include "Platform/AppIdentity/ExecutableDigests.h"
#include "Platform/Paths/SystemPaths.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::platform {

struct InstalledApp {
    std::string bundleID;
    std::string name;
    std::optional<std::string> team;
    // The Exec target as a path of the machine (not placed under the root); empty for a flatpak.
    std::string executable;
    // The entry's file (placed under the root), its Icon and its Exec line as written.
    std::filesystem::path entry;
    std::string icon;
    std::string exec;
    // For an Exec target that is a launcher script, the programs that share the app's identity through it
    // (paths of the machine), in the order they were found; empty for any other app.
    std::vector<std::string> programs;

    bool operator==(const InstalledApp&) const = default;
};

class InstalledApps {
public:
    // `userFolders` (a user's own application folders, as given) are read after the system's.
    [[nodiscard]] static InstalledApps scan(const SystemRoot& root, ExecutableDigests& digests,
                                            const std::vector<std::filesystem::path>& userFolders = {});
    // The app of one entry `file` whose ID is `id`, its executables not indexed; nothing when it is no
    // application. Hidden entries are read too: their file was asked for by name.
    [[nodiscard]] static std::optional<InstalledApp> read(const SystemRoot& root, const std::filesystem::path& file,
                                                          std::string id);

    // In order of bundle identifier.
    [[nodiscard]] const std::vector<InstalledApp>& apps() const { return apps_; }
    // The app of the executable open at `fd`: the app whose indexed executable has the same content, else the
    // same build-id; when several have, the first by bundle identifier.
    [[nodiscard]] std::optional<SigningIdentity> identityOfExecutable(int fd, ExecutableDigests& digests) const;
    // The installed flatpak with this application ID.
    [[nodiscard]] std::optional<SigningIdentity> flatpak(const std::string& applicationID) const;

private:
    std::vector<InstalledApp> apps_;
    std::map<ContentDigest, SigningIdentity> byContent_;
    std::map<BuildID, SigningIdentity> byBuildID_;
    std::map<std::string, SigningIdentity> flatpaks_;
};

} // namespace mirelund::platform
