/*
 * Lays out an installed Mirelund in a temporary root, runs the real services tool on it as a
 * subprocess and compares what is left on disk with what was there before. `InstalledSandbox`
 * takes its snapshots after writing other programs' files and before installing anything, and that
 * order makes them the expected state after an uninstall. One test needs no privileges: it checks
 * that the table of placed files matches what the sandbox installs. The others run the tool and
 * are skipped unless the effective user is root. They cover full removal, removal of the placed
 * files alone, links on the way and the units of the registered component.
 */
#include "Platform/Paths/InstalledPlaces.h"
#include "Platform/Process/Subprocess.h"
#include "Platform/Services/SystemdServiceManager.h"
#include "Platform/Services/SystemdUnits.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <set>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;

// The units folder's parent, which also holds the polkit, desktop, icons, completion, metainfo and
// man folders that the sandbox installs from.
const fs::path kPackaging = fs::path(MIRELUND_SYSTEMD_UNITS).parent_path();

// Every file and link under `folder`, relative to it; folders themselves are counted only when asked.
[[nodiscard]] std::set<std::string> filesUnder(const fs::path& folder, bool withFolders = false) {
    std::set<std::string> files;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        // `is_directory()` follows links, so a link to a folder would pass for a folder and drop
        // out of the set; the `is_symlink()` test keeps it in. The iterator itself doesn't descend
        // into such links.
        if (withFolders || !it->is_directory() || it->is_symlink())
            files.insert(it->path().lexically_relative(folder).string());
    }
    return files;
}

void placeFile(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// Mirelund installed into a root of the test's own as the installer lays it out: the bundle with its tool and
// units in the Applications folder, each packaged file placed where desktops and polkit read them, and the
// command's link; beside them, files of other programs in the same folders.
struct InstalledSandbox {
    // Members are initialised in the order they stand: the folder needs `temp`, the root needs the
    // folder, and the bundle's path needs the root. Reordering them would read a member before it
    // is set.
    testing::TempRoot temp;
    fs::path folder = temp / "root";
    SystemRoot root = SystemRoot::at(folder).value();
    fs::path bundle = installedBundle(root);
    std::set<std::string> before;
    std::set<std::string> beforeWithFolders;

    InstalledSandbox() {
        // Neighbours share folders with placed files, so a removal that takes a whole folder shows
        // up. Each file holds its own relative path as its text, which lets a test check its
        // content too.
        for (const char* neighbour :
             {"usr/local/share/applications/org.other.app.desktop", "usr/share/polkit-1/actions/org.other.policy",
              "usr/local/share/man/man8/other.8", "usr/local/bin/other", "opt/Other.app/Contents/MacOS/other",
              "etc/hosts", "outside/keep"}) {
            fs::create_directories((folder / neighbour).parent_path());
            testing::writeFile(folder / neighbour, neighbour);
        }
        // Taken before anything of Mirelund's exists. Anything written above this line counts as
        // someone else's and must survive an uninstall.
        before = filesUnder(folder);
        beforeWithFolders = filesUnder(folder, true);
        fs::create_directories(bundle / "Contents/MacOS");
        fs::copy_file(MIRELUND_SERVICES_TOOL, bundle / "Contents/MacOS" / SystemdServiceManager::kToolName);
        testing::writeFile(bundle / "Contents/MacOS/mirelund", "#!/bin/sh\n", 0755);
        fs::create_directories(bundle / "Contents" / kBundleUnitsFolder);
        fs::copy(kPackaging / "systemd", bundle / "Contents" / kBundleUnitsFolder, fs::copy_options::recursive);
        // A link inside the bundle that leads out of it: removing the bundle must not follow it.
        fs::create_symlink(folder / "outside", bundle / "Contents/Resources-link");
        placeFile(kPackaging / "polkit/com.example.mirelund.services.policy",
                  folder / "usr/share/polkit-1/actions/com.example.mirelund.services.policy");
        placeFile(kPackaging / "desktop/com.example.mirelund.app.desktop",
                  folder / "usr/local/share/applications/com.example.mirelund.app.desktop");
        // The application's icons; the tray's stay in the bundle, where the tray item points its host.
        for (const auto& icon : fs::recursive_directory_iterator(kPackaging / "icons")) {
            // Keeps the path below `icons`, so `hicolor/scalable/apps/x.svg` lands under
            // `usr/local/share/icons/hicolor/scalable/apps`. Icons whose folder isn't named `apps`
            // are passed over.
            if (icon.is_regular_file() && icon.path().parent_path().filename() == "apps") {
                placeFile(icon.path(),
                          folder / "usr/local/share/icons" / fs::relative(icon.path(), kPackaging / "icons"));
            }
        }
        placeFile(kPackaging / "completion/mirelund", folder / "usr/share/bash-completion/completions/mirelund");
        placeFile(kPackaging / "metainfo/com.example.mirelund.app.metainfo.xml",
                  folder / "usr/local/share/metainfo/com.example.mirelund.app.metainfo.xml");
        for (const char* page : {"mirelund.1", "Mirelund.1"})
            placeFile(kPackaging / "man" / page, folder / "usr/local/share/man/man1" / page);
        // The link's target is the full path inside the test's root, so it leads to this sandbox's
        // bundle and not to one installed on the machine.
        fs::create_symlink(bundle / "Contents/MacOS/mirelund", commandLink(root));
    }

    // The tool as root, on this root, as pkexec would run it.
    [[nodiscard]] std::pair<int, std::string> tool(const std::string& verb) const {
        // `env -i` clears the environment, so the tool sees MIRELUND_ROOT and nothing inherited
        // from the test run. That variable is what points it at the sandbox.
        const std::vector<std::string> arguments{
            "-i", "MIRELUND_ROOT=" + folder.string(),
            (bundle / "Contents/MacOS" / SystemdServiceManager::kToolName).string(), verb};
        auto process = Subprocess::spawn("/usr/bin/env", arguments);
        // A status of -1 means the tool gave no exit status of its own: it couldn't be started,
        // or, below, waiting failed or ran past 30 seconds. The text then carries the spawn error
        // or the output so far.
        if (!process) return {-1, process.error().describe()};
        const auto ended =
            process->pumpUntil(PumpGoal::exited, std::chrono::steady_clock::now() + std::chrono::seconds(30));
        return {ended && *ended ? process->termination()->status : -1, process->output()};
    }
};

TEST(Uninstallation, TheTablePlacesEveryFileTheInstallerPlaces) {
    const InstalledSandbox sandbox;
    std::set<fs::path> installed;
    // What counts as placed is what is new since the snapshot and lies outside the bundle, which
    // goes as a whole.
    for (const auto& file : filesUnder(sandbox.folder)) {
        const auto path = sandbox.folder / file;
        if (!sandbox.before.contains(file) && !path.string().starts_with(sandbox.bundle.string()))
            installed.insert(path);
    }
    const auto placed = placedFiles(sandbox.root);
    std::set<fs::path> table(placed.begin(), placed.end());
    // The command's link isn't in `placedFiles`, so it is added by hand. Comparing whole sets
    // fails both for an installed file the table lacks and for a table entry that nothing
    // installs.
    table.insert(commandLink(sandbox.root));
    EXPECT_EQ(installed, table);
}

TEST(Uninstallation, TheRootToolRemovesEverythingInstalledAndNothingElse) {
    if (::geteuid() != 0) GTEST_SKIP() << "the tool runs only as root";
    const InstalledSandbox sandbox;
    const auto [status, output] = sandbox.tool("uninstall");
    ASSERT_EQ(status, 0) << output;
    // Folders are compared too: one made just for a placed file, such as
    // `usr/local/share/metainfo`, has to go, while one that holds a neighbour stays.
    EXPECT_EQ(filesUnder(sandbox.folder, true), sandbox.beforeWithFolders) << "no folder made for our files stays";
    // The bundle holds a link to `outside`; the file there would be gone had the removal followed
    // it.
    EXPECT_EQ(testing::contentsOf(sandbox.folder / "outside/keep"), "outside/keep");
}

TEST(Uninstallation, PlacedFilesGoWithoutTheBundleAndSomeoneElsesCommandStays) {
    if (::geteuid() != 0) GTEST_SKIP() << "the tool runs only as root";
    const InstalledSandbox sandbox;
    fs::remove(commandLink(sandbox.root));
    // Same path, but the target lies outside the bundle. The tool has to judge the link by where
    // it leads, not by its name.
    fs::create_symlink("/usr/bin/true", commandLink(sandbox.root));
    // A folder where a placed file would be is not ours to remove.
    fs::remove(sandbox.folder / "usr/share/bash-completion/completions/mirelund");
    // The inner `x` makes the folder non-empty, so even a plain remove of the path couldn't
    // succeed unnoticed.
    fs::create_directories(sandbox.folder / "usr/share/bash-completion/completions/mirelund/x");
    const auto [status, output] = sandbox.tool("remove-placed");
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find("a folder, not ours"), std::string::npos) << output;
    fs::remove_all(sandbox.folder / "usr/share/bash-completion/completions/mirelund");
    // With the obstacle gone, a second run has to succeed although the first one already ran:
    // files that are missing by now are no error.
    const auto [done, said] = sandbox.tool("remove-placed");
    ASSERT_EQ(done, 0) << said;
    // `symlink_status` looks at the path itself, so a dangling link left behind would still count
    // as existing.
    for (const auto& place : placedFiles(sandbox.root)) EXPECT_FALSE(fs::exists(fs::symlink_status(place))) << place;
    EXPECT_TRUE(fs::is_symlink(commandLink(sandbox.root))) << "a command that is not ours stays";
    EXPECT_TRUE(fs::exists(sandbox.bundle / "Contents/MacOS/mirelund"));
}

// Careless root made a folder on the way to a placed file a link to a user's folder: nothing of the user's goes.
TEST(Uninstallation, NothingIsRemovedThroughALinkOnTheWay) {
    if (::geteuid() != 0) GTEST_SKIP() << "the tool runs only as root";
    struct Case {
        const char* name;
        const char* linked;
        const char* usersFile;
    };
    // The second row puts the link several levels above the file, which a check of the direct
    // parent alone would miss.
    const Case cases[] = {
        {"the folder that holds a placed file", "usr/local/share/applications", "com.example.mirelund.app.desktop"},
        {"a folder further up", "usr/local/share/icons", "hicolor/scalable/apps/com.example.mirelund.app.svg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sandbox for each row, since the uninstall takes it apart.
        const InstalledSandbox sandbox;
        const auto users = sandbox.folder / "home/user/folder";
        fs::create_directories((users / c.usersFile).parent_path());
        testing::writeFile(users / c.usersFile, "the user's own");
        fs::remove_all(sandbox.folder / c.linked);
        // The placed path now resolves to the user's file:
        // `usr/local/share/applications/com.example.mirelund.app.desktop` leads to the same name
        // in `home/user/folder`. The user's content differs, so the last check below also notices
        // a replaced file.
        fs::create_symlink(users, sandbox.folder / c.linked);

        const auto [status, output] = sandbox.tool("uninstall");
        EXPECT_EQ(status, 1) << output;
        EXPECT_NE(output.find("a link on the way, not followed"), std::string::npos) << output;
        EXPECT_EQ(testing::contentsOf(users / c.usersFile), "the user's own");
    }
}

TEST(Uninstallation, RemovingTheComponentTakesItsUnitsOutOfTheRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "the tool runs only as root";
    const InstalledSandbox sandbox;
    const auto [registered, output] = sandbox.tool("register");
    ASSERT_EQ(registered, 0) << output;
    const auto units = sandbox.root.place(kSystemUnitsFolder);
    // Shows that registering put the unit there; without this, its absence after the removal would
    // prove nothing.
    ASSERT_TRUE(fs::exists(units / "com.example.mirelund.daemon.service"));
    const auto [removed, said] = sandbox.tool("remove");
    ASSERT_EQ(removed, 0) << said;
    for (const auto& unit : daemonUnits()) EXPECT_FALSE(fs::exists(units / unit.name)) << unit.name;
}

} // namespace
} // namespace mirelund::platform
