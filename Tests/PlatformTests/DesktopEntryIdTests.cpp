/*
 * Checks which X-Flatpak values of a desktop entry are taken as application IDs, and that a
 * refused one cannot earn an app a publisher. The first test parses entry text directly. The
 * second builds a small system tree in a temporary folder, with one remote and several entries,
 * and scans it as installed apps.
 */
#include "Platform/AppIdentity/DesktopEntries.h"
#include "Platform/AppIdentity/ExecutableDigests.h"
#include "Platform/AppIdentity/InstalledApps.h"
#include "Platform/AppIdentity/TeamTag.h"

#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;

struct FlatpakIdCase {
    const char* name;
    std::string value;
    bool kept;
};

// Anyone can write a desktop entry, and the flatpak it names is looked up as a folder: only an application ID
// in its reverse-DNS form is taken as one.
TEST(DesktopEntryFlatpak, KeepsOnlyAnApplicationID) {
    // The length limit is 255 characters: "org.example." has 12, so 243 more just fit and 244 do
    // not. At least three elements are needed, which is why "org.example" fails.
    const FlatpakIdCase cases[] = {
        {"an application ID", "org.example.Flat", true},
        {"underscores, digits and a dash", "io.github.some_user.Tool-2", true},
        {"the longest", "org.example." + std::string(243, 'a'), true},
        {"one character too long", "org.example." + std::string(244, 'a'), false},
        {"only two elements", "org.example", false},
        {"the root", "/", false},
        {"the folder above", "..", false},
        {"the folder itself", ".", false},
        {"an absolute path", "/var/lib/flatpak/repo/refs/remotes/flathub", false},
        {"a path through the ID", "org.example.Flat/../..", false},
        {"an empty element", "org..example.Flat", false},
        {"a leading dot", ".org.example.Flat", false},
        {"a trailing dot", "org.example.Flat.", false},
        {"an element that starts with a digit", "org.example.2Flat", false},
        {"a space", "org.example.Fl at", false},
        {"a byte beyond ASCII", "org.example.Fl\xC3\xA4t", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto entry = parseDesktopEntry("[Desktop Entry]\nType=Application\nName=N\nX-Flatpak=" + c.value + "\n");
        EXPECT_EQ(entry.flatpak, c.kept ? c.value : "");
        // A refused flatpak value costs the entry that value alone; the rest is still read.
        EXPECT_EQ(entry.name, "N");
    }
}

// Entries whose X-Flatpak would lead the look-up of the flatpak's remote out of the remote's app folder, beside
// a remote that exists: none of them may claim its publisher.
TEST(DesktopEntryFlatpak, AnEntryCannotReachAPathThroughItsFlatpak) {
    testing::TempRoot root;
    fs::create_directories(root / "var/lib/flatpak/repo/refs/remotes/flathub/app/org.example.Flat");
    const fs::path folder = root / "var/lib/flatpak/exports/share/applications";
    fs::create_directories(folder);
    // Joined to the remote's app folder, each of these leads to a folder that exists: an absolute
    // path replaces what stands before it, and ".." climbs to the remote's own folder. A check for
    // existence alone would therefore accept them.
    const std::string hostile[] = {"/", "..", ".", root.path().string(), "org.example.Flat/.."};
    for (std::size_t i = 0; i < std::size(hostile); ++i) {
        // The number gives each entry its own file name and so its own bundle ID; under one name
        // they would overwrite each other.
        testing::writeFile(folder / ("org.example.Hostile" + std::to_string(i) + ".desktop"),
                           "[Desktop Entry]\nType=Application\nName=Hostile\nExec=/usr/bin/flatpak run x\nX-Flatpak=" +
                               hostile[i] + "\n");
    }
    testing::writeFile(folder / "org.example.Flat.desktop",
                       "[Desktop Entry]\nType=Application\nName=Flat\nX-Flatpak=org.example.Flat\n");
    ExecutableDigests digests;
    const auto apps = InstalledApps::scan(*SystemRoot::at(root.path()), digests);

    for (const auto& app : apps.apps()) {
        SCOPED_TRACE(app.bundleID);
        // The good entry must get the tag of the remote whose app folder holds its ID, which shows
        // that the look-up works in this tree and that the others are not left without a team for
        // want of a remote.
        const auto expected =
            app.bundleID == "org.example.Flat" ? std::optional(teamTag("flatpak:flathub")) : std::nullopt;
        EXPECT_EQ(app.team, expected);
    }
    // Five hostile entries and the good one make six. They stay listed as apps without a team, and
    // the loop above cannot pass by finding nothing.
    EXPECT_EQ(apps.apps().size(), std::size(hostile) + 1);
    for (const auto& value : hostile) EXPECT_EQ(apps.flatpak(value), std::nullopt) << value;
}

} // namespace
} // namespace mirelund::platform
