/*
 * Builds a small Linux file tree in a temp root and checks what the live identity client reads
 * from it: a full listing, icons by signing identifier, and one path at a time. The client gets
 * its root, search folders, running bundles and scan queue from the fixture, so the expected
 * results follow from the files written there. Listing is a coroutine and needs the manual clock
 * to run before its result can be read, while icons and single apps are answered directly. The
 * last two tests use no tree: they cover the substitute clients and the collation of names.
 */
#include "AppFeature/Blocklists/AppIdentityClient.h"
#include "MirelundCore/Text/Collation.h"
#include "Platform/AppIdentity/TeamTag.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TaskProbe.h"
#include "Platform/Testing/TempRoot.h"
#include "Platform/Testing/TestRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace mirelund::app {
namespace {

namespace fs = std::filesystem;
using platform::testing::writeFile;

// What an icon file starts with, then a word that tells the files apart.
std::string appIdentityPng(std::string_view word) { return "\x89PNG\r\n\x1a\n" + std::string(word); }

// A machine under a temp root: the distribution's entries with a packaged app, two numbered ones and a hidden one;
// the user's own entries, one of them the same app again; icons in the theme; and a bundle of ours running.
class AppIdentityTree : public ::testing::Test {
protected:
    // The expected identifiers come from the file names written here: appa.desktop gives appa, and
    // numbered/app10.desktop gives numbered-app10, the folder joined on with a dash. Renaming a
    // file therefore changes what the tests must expect.
    void SetUp() override {
        const auto entry = [&](const fs::path& file, const std::string& body) {
            fs::create_directories(file.parent_path());
            writeFile(file, "[Desktop Entry]\nType=Application\n" + body);
        };
        const auto system = root_ / "usr/share/applications";
        entry(system / "appa.desktop", "Name=App A\nExec=/usr/bin/appa %U\nIcon=appa\n");
        entry(system / "numbered/app10.desktop", "Name=App 10\nExec=/usr/bin/appa\n");
        // The one entry whose Icon is a full path. It is built from the temp root, so the icon
        // test can expect the bytes of this very picture without a theme lookup.
        entry(system / "app2.desktop",
              "Name=App 2\nExec=/usr/bin/appa\nIcon=" + (root_ / "pictures/two.png").string() + "\n");
        // NoDisplay keeps this entry out of the expected listing even though its program exists
        // and belongs to a package.
        entry(system / "quiet.desktop", "Name=Quiet\nNoDisplay=true\nExec=/usr/bin/appa\n");
        // The file name matches the distribution's entry, so both have the identifier appa. The
        // listing must hold it once, as "App A" from the distribution's file.
        entry(userApps() / "appa.desktop", "Name=App A (mine)\nExec=/usr/bin/appa\n");
        // No program and no package stand behind this entry, so it is still listed but comes out
        // as Unsigned.
        entry(userApps() / "mytool.desktop", "Name=my tool\nExec=mytool-not-installed\nIcon=mytool\n");
        fs::create_directories(root_ / "usr/bin");
        fs::create_directories(root_ / "var/lib/dpkg/info");
        writeFile(root_ / "usr/bin/appa", "#!/bin/sh\n", 0755);
        // This list ties the program to its package: appa.list names /usr/bin/appa, so entries
        // that run it are tagged from "deb:appa". The path is written as seen from inside the
        // root, without the temp folder in front.
        writeFile(root_ / "var/lib/dpkg/info/appa.list", "/usr/bin/appa\n");
        // Each file holds its own size as its last word, so the bytes that come back tell which of
        // the two was chosen.
        for (const auto* size : {"48x48", "256x256"}) {
            fs::create_directories(root_ / "usr/share/icons/hicolor" / size / "apps");
            writeFile(root_ / "usr/share/icons/hicolor" / size / "apps/appa.png", appIdentityPng(size));
        }
        fs::create_directories(root_ / "usr/share/icons/hicolor/scalable/apps");
        writeFile(root_ / "usr/share/icons/hicolor/scalable/apps/mytool.svg", "<svg/>");
        fs::create_directories(root_ / "pictures");
        writeFile(root_ / "pictures/two.png", appIdentityPng("two"));
        fs::create_directories(bundle() / "Contents/MacOS");
        fs::copy_file(MIRELUND_STAND_IN_APP, bundle() / "Contents/MacOS/Mirelund");
    }

    [[nodiscard]] fs::path userApps() const { return root_ / "home/.local/share/applications"; }
    [[nodiscard]] fs::path bundle() const { return root_ / "opt/Mirelund.app"; }
    // opt/Other.app is reported as running but is not created, so the listing has to pass over a
    // bundle path that leads nowhere. The lambda holds this, so a client must not outlive the
    // fixture.
    [[nodiscard]] AppIdentityClient client() {
        return AppIdentityClient::live({*platform::SystemRoot::at(root_.path()),
                                        {userApps()},
                                        {root_ / "home/.local/share", root_ / "usr/share"},
                                        [this] {
                                            return std::vector<fs::path>{bundle(), root_ / "opt/Other.app"};
                                        },
                                        *scans_});
    }

    platform::testing::TempRoot root_;
    platform::testing::ManualClock clock_;
    // Declaration order matters here: the queues are made from clock_ and tasks_ refers to main_,
    // so each is built after what it uses and destroyed before it.
    std::unique_ptr<platform::SerialQueue> main_ = clock_.makeQueue("main");
    std::unique_ptr<platform::SerialQueue> scans_ = clock_.makeQueue("scans");
    platform::TaskQueue tasks_{*main_};
};

TEST_F(AppIdentityTree, ListsEveryAppOncePublisherTaggedAndSortedByName) {
    platform::testing::TaskProbe<std::vector<InstalledApp>> scanning(tasks_, client().installedApps());
    // The scan uses queues of the manual clock, so the probe has a value only once the clock has
    // run the work that is ready.
    clock_.runReady();
    ASSERT_TRUE(scanning.value());
    const auto deb = InstalledApp::Developer{platform::teamTag("deb:appa")};
    const auto system = root_ / "usr/share/applications";
    // The order shows the collation at work: 2 comes before 10 by value, digits before the letter
    // A, and "my tool" after "Mirelund" although its first letter is lower case.
    EXPECT_EQ(*scanning.value(),
              (std::vector<InstalledApp>{
                  {system / "app2.desktop", "App 2", "app2", deb},
                  {system / "numbered/app10.desktop", "App 10", "numbered-app10", deb},
                  {system / "appa.desktop", "App A", "appa", deb},
                  {bundle(), "Mirelund", "com.example.mirelund.app", InstalledApp::Developer{"A1B2C3D4E5"}},
                  {userApps() / "mytool.desktop", "my tool", "mytool", InstalledApp::Unsigned{}},
              }));
}

TEST_F(AppIdentityTree, GivesAnInstalledAppsIconAsThePNGOfTheTheme) {
    const auto identity = client();
    struct Case {
        const char* signingID;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"appa", appIdentityPng("256x256")}, // the smallest usual size that fills a tile
        {"app2", appIdentityPng("two")},     // a path the entry gives
        {"mytool", std::nullopt},            // only a scalable picture
        {"numbered-app10", std::nullopt},
        {"org.example.NotInstalled", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signingID);
        // Lookup goes by identifier and gives no icon in three different situations: a picture
        // that is only scalable, an entry without an Icon line, and an identifier that nothing
        // has.
        const auto icon = identity.icon(c.signingID);
        ASSERT_EQ(icon.has_value(), c.bytes.has_value());
        if (icon) { EXPECT_EQ(*icon->bytes, *c.bytes); }
    }
}

TEST_F(AppIdentityTree, ReadsOneEntryOrBundleOnItsOwn) {
    const auto root = *platform::SystemRoot::at(root_.path());
    EXPECT_EQ(AppIdentityClient::app(root_ / "usr/share/applications/appa.desktop", root),
              (InstalledApp{root_ / "usr/share/applications/appa.desktop", "App A", "appa",
                            InstalledApp::Developer{platform::teamTag("deb:appa")}}));
    EXPECT_EQ(AppIdentityClient::app(bundle(), root)->signingID, "com.example.mirelund.app");
    // Two ways to get no app: a bundle path that does not exist, and a file that exists but is
    // neither an entry nor a bundle.
    EXPECT_EQ(AppIdentityClient::app(root_ / "opt/Other.app", root), std::nullopt);
    EXPECT_EQ(AppIdentityClient::app(root_ / "pictures/two.png", root), std::nullopt);
}

TEST(AppIdentityForms, SubstitutesReportOrShowSamples) {
    platform::testing::TestRegistry registry;
    const auto test = registry.values(platform::DependencyContext::test)[appIdentity];
    // The test substitute still answers, with an empty list or no icon, and records an issue for
    // each call. The issues are compared in call order, so the two calls above the check must keep
    // theirs.
    EXPECT_EQ(registry.onMain(test.installedApps()), std::vector<InstalledApp>{});
    EXPECT_EQ(test.icon("appa"), std::nullopt);
    EXPECT_EQ(registry.issues(), (std::vector<std::string>{"Unimplemented: 'AppIdentityClient.installedApps'",
                                                           "Unimplemented: 'AppIdentityClient.icon'"}));
    const auto preview = registry.values(platform::DependencyContext::preview)[appIdentity];
    EXPECT_EQ(registry.onMain(preview.installedApps()).size(), 3u);
}

TEST(NameCollation, SortsNumbersByValueAndSearchesAsTheUserReads) {
    const NameCollation collation;
    EXPECT_LT(collation.compare("App 2", "App 10"), 0);
    EXPECT_LT(collation.compare("apple", "Banana"), 0) << "case does not come first";
    EXPECT_LT(collation.compare("Éclair", "Eda"), 0) << "nor do accents";
    EXPECT_EQ(collation.compare("Mail", "Mail"), 0);
    struct Case {
        const char* text;
        const char* query;
        bool found;
    };
    const Case cases[] = {{"Thunderbird Mail", "mail", true},
                          {"Café Chat", "cafe", true},
                          {"Mail", "", true},
                          {"Slack", "teams", false},
                          {"", "x", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.query);
        EXPECT_EQ(collation.contains(c.text, c.query), c.found);
    }
    // The first argument that is neither null nor empty decides, and its encoding suffix is cut
    // off: "de_DE.UTF-8" gives "de_DE". "C.UTF-8" also decides, so the later "de_DE" is not
    // reached, and it gives an empty name just as three nulls do.
    EXPECT_EQ(collationLocale(nullptr, "", "de_DE.UTF-8"), "de_DE");
    EXPECT_EQ(collationLocale("C.UTF-8", nullptr, "de_DE"), "");
    EXPECT_EQ(collationLocale(nullptr, nullptr, nullptr), "");
}

} // namespace
} // namespace mirelund::app
