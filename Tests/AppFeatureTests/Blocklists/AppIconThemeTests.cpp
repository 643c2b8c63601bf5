// Apps' icons from the user's icon theme, and the files an icon lookup must pass over.

#include "AppFeature/Blocklists/AppIdentityClient.h"
#include "Platform/AppIdentity/IconTheme.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TaskProbe.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace mirelund::app {
namespace {

namespace fs = std::filesystem;
using platform::testing::writeFile;

// The eight-byte PNG signature followed by a word. It is no complete picture, but it passes as one
// here, and the word tells which file an icon was read from.
std::string themedPng(std::string_view word) { return "\x89PNG\r\n\x1a\n" + std::string(word); }

// The name is used as a folder under the icon directories, so one that contains a slash, is the
// parent or is empty counts as no theme.
TEST(IconThemeSetting, ReadsGtksThemeNameAndRefusesNamesThatAreNoFolder) {
    struct Case {
        const char* name;
        const char* settings;
        std::optional<std::string> theme;
    };
    // Line endings, surrounding spaces and quotes are dropped from the value, and the key counts
    // only inside the Settings group.
    const Case cases[] = {
        {"plain", "[Settings]\ngtk-theme-name=Adwaita\ngtk-icon-theme-name=Papirus-Dark\n", "Papirus-Dark"},
        {"spaced and quoted", "[Settings]\r\n  gtk-icon-theme-name = \"Yaru\"\r\n", "Yaru"},
        {"the last setting wins", "[Settings]\ngtk-icon-theme-name=A\ngtk-icon-theme-name=B\n", "B"},
        {"another group", "[Other]\ngtk-icon-theme-name=Papirus\n", std::nullopt},
        {"climbing out", "[Settings]\ngtk-icon-theme-name=../../etc\n", std::nullopt},
        {"the parent", "[Settings]\ngtk-icon-theme-name=..\n", std::nullopt},
        {"empty", "[Settings]\ngtk-icon-theme-name=\n", std::nullopt},
        {"no setting", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::iconThemeSetting(c.settings), c.theme);
    }
}

// A machine with one app whose icon is in the user's theme and in hicolor, and apps whose theme icons are bad
// files: too large, a FIFO, not a picture. The theme is read from the user's GTK settings.
class ThemedIcons : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_ / "usr/share/applications");
        // Each app's ID is also its icon name, so looking up an app leads to the files of the same
        // name below.
        for (const auto* id : {"themed", "huge", "fifo", "text", "hicolorOnly"}) {
            writeFile(root_ / "usr/share/applications" / (std::string(id) + ".desktop"),
                      std::string("[Desktop Entry]\nType=Application\nName=") + id + "\nExec=/bin/true\nIcon=" + id +
                          "\n");
        }
        const auto theme = root_ / "usr/share/icons/Papirus/64x64/apps";
        const auto hicolor = root_ / "usr/share/icons/hicolor/48x48/apps";
        fs::create_directories(theme);
        fs::create_directories(hicolor);
        writeFile(theme / "themed.png", themedPng("theme"));
        writeFile(hicolor / "themed.png", themedPng("hicolor"));
        // At 300 KiB this is over the size accepted for an icon. The small hicolor file must then
        // be used, which shows that the search goes on after a bad file.
        writeFile(theme / "huge.png", themedPng(std::string(300 * 1024, 'x')));
        writeFile(hicolor / "huge.png", themedPng("small enough"));
        // Opening a FIFO to read normally waits for a writer, and none comes here, so a lookup
        // that did so would hang the test.
        ASSERT_EQ(::mkfifo((theme / "fifo.png").c_str(), 0644), 0);
        // The file's name says PNG but its contents do not, and there is no hicolor file to fall
        // back on, so the app has no icon.
        writeFile(theme / "text.png", "<svg>not a png</svg>");
        writeFile(hicolor / "hicolorOnly.png", themedPng("hicolor only"));
        fs::create_directories(root_ / "home/.config/gtk-3.0");
        writeFile(root_ / "home/.config/gtk-3.0/settings.ini", "[Settings]\ngtk-icon-theme-name=Papirus\n");
    }

    // Each call makes a separate client. An empty theme name leaves only hicolor to search.
    [[nodiscard]] AppIdentityClient client(std::string theme) {
        return AppIdentityClient::live(
            {*platform::SystemRoot::at(root_.path()), {}, {root_ / "usr/share"}, {}, *scans_, std::move(theme)});
    }

    platform::testing::TempRoot root_;
    // Must stay above the queue, which is made from it.
    platform::testing::ManualClock clock_;
    std::unique_ptr<platform::SerialQueue> scans_ = clock_.makeQueue("scans");
};

TEST_F(ThemedIcons, TakesTheUsersThemeBeforeHicolorAndPassesOverFilesThatAreNoSmallPicture) {
    const auto theme = platform::userIconTheme(root_ / "home/.config");
    ASSERT_EQ(theme, "Papirus");
    const auto identity = client(*theme);
    struct Case {
        const char* id;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"themed", themedPng("theme")}, {"huge", themedPng("small enough")},        {"fifo", std::nullopt},
        {"text", std::nullopt},         {"hicolorOnly", themedPng("hicolor only")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto icon = identity.icon(c.id);
        // Stops the test at the first mismatch, so the bytes are compared only when both sides
        // have an icon.
        ASSERT_EQ(icon.has_value(), c.bytes.has_value());
        if (icon) { EXPECT_EQ(*icon->bytes, *c.bytes); }
    }
    // The same app has a file in both themes, so the bytes show which one was searched.
    EXPECT_EQ(*client("").icon("themed")->bytes, themedPng("hicolor")) << "no theme: hicolor alone";
}

TEST_F(ThemedIcons, KeepsAnIconOnceReadUntilTheAppsAreScannedAgain) {
    const auto identity = client("Papirus");
    const auto first = identity.icon("themed");
    ASSERT_TRUE(first);
    // Changes the file behind the client's back; only the kept icon can still match the first one.
    writeFile(root_ / "usr/share/icons/Papirus/64x64/apps/themed.png", themedPng("changed"));
    EXPECT_EQ(identity.icon("themed"), first) << "the same picture, so a page is not sent it again";

    // The probe's task runs on this queue and the scan on the other. Both come from one clock, so
    // a single runReady finishes them.
    std::unique_ptr<platform::SerialQueue> main = clock_.makeQueue("main");
    platform::TaskQueue tasks(*main);
    platform::testing::TaskProbe<std::vector<InstalledApp>> scanning(tasks, identity.installedApps());
    clock_.runReady();
    // Makes sure the scan has finished before the icon is looked up again, since the scan is what
    // drops the kept one.
    ASSERT_TRUE(scanning.value());
    EXPECT_EQ(*identity.icon("themed")->bytes, themedPng("changed"));
}

} // namespace
} // namespace mirelund::app
