#include "AppFeature/Removal/UserFilesClient.h"
#include "Platform/Preferences/PreferencesFile.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace mirelund::app {
namespace {

namespace fs = std::filesystem;

// `contents` at `path`, its folders made first.
void writeUserFile(const fs::path& path, const std::string& contents) {
    fs::create_directories(path.parent_path());
    platform::testing::writeFile(path, contents);
}

struct UserFilesWorld {
    platform::testing::TempRoot root;
    fs::path caches = root / "home/.cache";
    fs::path preferences = root / "home/.config/com.example.mirelund.app.json";
    UserFilesClient client =
        UserFilesClient::removing(caches, preferences, root / "home/.config/.com.example.mirelund.app.lock");

    UserFilesWorld() { fs::create_directories(caches); }
};

TEST(UserFilesClient, RemovesTheUpdatersKeysAndCacheFoldersAndNothingElse) {
    UserFilesWorld world;
    writeUserFile(world.preferences, R"({"MirelundUpdaterLastCheck": 3, "MirelundUpdaterSkippedVersion": "2.4",)"
                                     R"( "showsCountdownInMenuBar": true})");
    writeUserFile(world.caches / "com.example.mirelund.app/icons/a.png", "png");
    writeUserFile(world.caches / "com.example.mirelund.app.updater/feed.xml", "xml");
    writeUserFile(world.caches / "someone.else/keep", "keep");
    // A link planted in a cache folder that leads to the person's own files: removed as a link, never followed.
    writeUserFile(world.root / "home/Documents/thesis.txt", "years of work");
    fs::create_symlink(world.root / "home/Documents", world.caches / "com.example.mirelund.app/documents");
    fs::create_symlink(world.root / "home/Documents/thesis.txt",
                       world.caches / "com.example.mirelund.app.updater/thesis");

    EXPECT_EQ(world.client.removeUpdaterLeftovers(), std::vector<fs::path>{});

    EXPECT_FALSE(fs::exists(world.caches / "com.example.mirelund.app"));
    EXPECT_FALSE(fs::exists(world.caches / "com.example.mirelund.app.updater"));
    EXPECT_EQ(platform::testing::contentsOf(world.root / "home/Documents/thesis.txt"), "years of work");
    EXPECT_TRUE(fs::exists(world.caches / "someone.else/keep"));
    const auto kept = platform::readPreferencesFile(world.preferences).values;
    EXPECT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept.contains("showsCountdownInMenuBar"));
}

TEST(UserFilesClient, ACacheFolderThatIsALinkGoesAsALink) {
    UserFilesWorld world;
    writeUserFile(world.root / "elsewhere/keep", "keep");
    fs::create_symlink(world.root / "elsewhere", world.caches / "com.example.mirelund.app");
    EXPECT_EQ(world.client.removeUpdaterLeftovers(), std::vector<fs::path>{});
    EXPECT_FALSE(fs::exists(fs::symlink_status(world.caches / "com.example.mirelund.app")));
    EXPECT_TRUE(fs::exists(world.root / "elsewhere/keep"));
}

TEST(UserFilesClient, NothingThereChangesNothingAndAFolderThatStaysIsListed) {
    UserFilesWorld world;
    EXPECT_EQ(world.client.removeUpdaterLeftovers(), std::vector<fs::path>{});
    EXPECT_FALSE(fs::exists(world.preferences)) << "no domain is made";
    if (::geteuid() == 0) GTEST_SKIP() << "root removes what a person cannot";
    writeUserFile(world.caches / "com.example.mirelund.app/locked/x", "x");
    writeUserFile(world.caches / "com.example.mirelund.app.updater/y", "y");
    ::chmod((world.caches / "com.example.mirelund.app/locked").c_str(), 0500);
    EXPECT_EQ(world.client.removeUpdaterLeftovers(), std::vector<fs::path>{world.caches / "com.example.mirelund.app"});
    EXPECT_FALSE(fs::exists(world.caches / "com.example.mirelund.app.updater")) << "the second is still tried";
    ::chmod((world.caches / "com.example.mirelund.app/locked").c_str(), 0700);
}

} // namespace
} // namespace mirelund::app
