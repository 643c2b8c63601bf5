/*
 * Runs the client that removes the updater's leftovers against a temporary home folder with real
 * files, links and permissions. Each test builds its own tree, calls removeUpdaterLeftovers() and
 * compares the returned list of paths that stayed with what is on disk. Files outside the two
 * cache folders and the other preferences have to survive. One test makes a file impossible to
 * delete for a while, to see how a failure is listed.
 */
#include "AppFeature/Removal/UserFilesClient.h"
#include "Platform/Preferences/PreferencesFile.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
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

// root comes first because the paths below are built from it, and so it is destroyed last. The
// preferences file and its folder are not created here; a test that wants them writes them.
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
    // Two keys of the updater and one of the app's own, which alone has to remain.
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
    // symlink_status looks at the link itself. Plain exists would follow it and also say false for
    // a link left dangling after its target was deleted.
    EXPECT_FALSE(fs::exists(fs::symlink_status(world.caches / "com.example.mirelund.app")));
    EXPECT_TRUE(fs::exists(world.root / "elsewhere/keep"));
}

// Keeps `file` from being removed for as long as it lives: a folder without write permission for a person, and
// for root, who ignores permissions, the file's immutable attribute, which binds root too.
class Unremovable {
public:
    // Deleting an entry takes write permission on its folder, not on the file, hence the parent's
    // mode. The file must already exist: root's branch opens it, and the other closes the folder
    // to new entries.
    explicit Unremovable(fs::path file) : file_(std::move(file)) {
        if (::geteuid() == 0) setImmutable(true);
        else ::chmod(file_.parent_path().c_str(), 0500);
    }
    // Lifts the lock so that the temporary tree can be deleted. The guard must therefore be
    // declared after the world it works in, which makes it go first.
    ~Unremovable() {
        if (::geteuid() == 0) setImmutable(false);
        else ::chmod(file_.parent_path().c_str(), 0700);
    }
    // A copy would lift the lock at its own end, while the first guard was still relying on it.
    Unremovable(const Unremovable&) = delete;
    Unremovable& operator=(const Unremovable&) = delete;

    [[nodiscard]] bool holds() const { return held_; }

private:
    // Reads the flags first because setting them replaces the whole set. When root sets the
    // attribute, a failure at any of the three calls leaves held_ false.
    void setImmutable(bool immutable) {
        const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            held_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0 && immutable;
        }
        ::close(fd);
    }

    fs::path file_;
    // Member initializers run before the constructor's body, so for root this is false until
    // setImmutable succeeds.
    bool held_ = ::geteuid() != 0;
};

TEST(UserFilesClient, NothingThereChangesNothingAndAFolderThatStaysIsListed) {
    UserFilesWorld world;
    EXPECT_EQ(world.client.removeUpdaterLeftovers(), std::vector<fs::path>{});
    EXPECT_FALSE(fs::exists(world.preferences)) << "no domain is made";
    writeUserFile(world.caches / "com.example.mirelund.app/locked/x", "x");
    writeUserFile(world.caches / "com.example.mirelund.app.updater/y", "y");
    // The locked file lies a folder deeper, yet the list below names the cache folder as a whole
    // and not the file that kept it.
    const Unremovable locked(world.caches / "com.example.mirelund.app/locked/x");
    ASSERT_TRUE(locked.holds()) << "the temp folder's file system keeps no immutable attribute";
    EXPECT_EQ(world.client.removeUpdaterLeftovers(), std::vector<fs::path>{world.caches / "com.example.mirelund.app"});
    EXPECT_FALSE(fs::exists(world.caches / "com.example.mirelund.app.updater")) << "the second is still tried";
}

} // namespace
} // namespace mirelund::app
