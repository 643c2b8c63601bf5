/*
 * These tests move a bundle into an applications folder and look at what arrives, what is refused
 * and what is left behind. DownloadedBundle builds a bundle and a sandbox, and its move() goes the
 * whole way through SystemdServiceManager, the pkexec script and the real tool. The BundleCopy
 * tests call copyBundle directly, for its depth bound and for a source that changes during the
 * copy. The tests that need root or a second user skip themselves otherwise.
 */
#include "Platform/Paths/InstalledPlaces.h"
#include "Platform/Services/BundleCopy.h"
#include "Platform/Services/ServicesToolVerbs.h"
#include "Platform/Services/SystemdServiceManager.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;

// A downloaded bundle with the real services tool in it, a sandbox root whose Applications folder it is moved
// into, and a stand-in for pkexec that runs the tool as root (the caller) on that root.
struct DownloadedBundle {
    // Besides plain files, the bundle holds a program, a file with a set-id mode and a relative
    // link, so that one move shows how each kind is carried over.
    DownloadedBundle() {
        fs::create_directories(contents / "MacOS");
        fs::create_directories(contents / "Resources");
        fs::copy_file(MIRELUND_SERVICES_TOOL, contents / "MacOS" / SystemdServiceManager::kToolName);
        testing::writeFile(contents / "Resources/words.txt", "words");
        testing::writeFile(contents / "MacOS/Mirelund", "#!/bin/sh\n", 0755);
        testing::writeFile(contents / "Resources/set-id", "x", 0755);
        ::chmod((contents / "Resources/set-id").c_str(), 04777);
        // The target is relative to Contents/Resources, so it leads to Contents/MacOS/Mirelund and
        // stays inside the bundle wherever that is put.
        fs::create_symlink("../MacOS/Mirelund", contents / "Resources/program");
        fs::create_directories(sandbox / "opt");
        // The script hands its arguments on as the command to run, with MIRELUND_ROOT set to the
        // sandbox. Because of exec, the tool's exit status is the script's own.
        testing::writeFile(root / "pkexec", "#!/bin/sh\nMIRELUND_ROOT='" + sandbox.string() + "' exec \"$@\"\n", 0755);
    }

    [[nodiscard]] std::expected<void, ServiceError> move() const {
        SystemdServiceManager tool({.contents = contents, .pkexec = root / "pkexec"});
        return tool.runTool(argument(ServicesToolVerb::moveToApplications));
    }

    // The members below are built from one another in this order, and all of them before the
    // constructor's body creates any folder.
    testing::TempRoot root;
    fs::path bundle = root / "home/a/Downloads/Mirelund.app";
    fs::path contents = bundle / "Contents";
    fs::path sandbox = root / "sandbox";
    fs::path installed = installedBundle(SystemRoot::at(sandbox).value());
};

TEST(BundleMove, CopiesTheToolsOwnBundleIntoTheApplicationsFolderAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "the tool runs as root only";
    const DownloadedBundle download;
    ASSERT_EQ(download.move(), (std::expected<void, ServiceError>{}));
    EXPECT_EQ(testing::contentsOf(download.installed / "Contents/Resources/words.txt"), "words");
    EXPECT_EQ(testing::modeOf(download.installed / "Contents/MacOS/Mirelund"), mode_t(0755));
    // The source had mode 04777. Dropping the set-id bit 04000 and the write bits 0022 leaves
    // 0755.
    EXPECT_EQ(testing::modeOf(download.installed / "Contents/Resources/set-id"), mode_t(0755))
        << "no set-id, no shared write";
    EXPECT_EQ(fs::read_symlink(download.installed / "Contents/Resources/program"), "../MacOS/Mirelund")
        << "a link, not followed";
    // The exact set of names also shows that no working folder stays beside the bundle.
    EXPECT_EQ(download.root.names(download.sandbox / "opt"), std::set<std::string>{"Mirelund.app"});
    EXPECT_TRUE(fs::exists(download.contents / "Resources/words.txt")) << "the download stays";

    // The bundle is now in place, so a second move has to be refused with a code of its own that
    // callers can tell from a general failure.
    const auto again = download.move();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().domain, SystemdServiceManager::kToolErrorDomain);
    EXPECT_EQ(again.error().code, kAlreadyInApplications);
}

TEST(BundleMove, ACopyThatFailsHalfWayLeavesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "the tool runs as root only";
    struct Case {
        const char* name;
        // Changes the finished bundle just before it is moved.
        std::function<void(const fs::path& contents)> plant;
        const char* failure;
    };
    const Case cases[] = {
        {"a pipe", [](const fs::path& contents) { ::mkfifo((contents / "Resources/pipe").c_str(), 0600); },
         "not a file, folder or link"},
        {"a link to a file of root's",
         [](const fs::path& contents) { fs::create_symlink("/etc/shadow", contents / "MacOS/MirelundDaemon"); },
         "links outside the application"},
        {"a link that climbs out",
         [](const fs::path& contents) {
             // Seen from Contents/MacOS, three steps up is the folder that holds Mirelund.app, so
             // the target lies outside the bundle. It need not exist for the link to be refused.
             fs::create_symlink("../../../owner/daemon", contents / "MacOS/MirelundDaemon");
         },
         "links outside the application"},
        {"a file of another user's",
         [](const fs::path& contents) {
             // A failed assertion here leaves only this lambda, not the test around it.
             ASSERT_EQ(::chown((contents / "Resources/words.txt").c_str(), 65534, 65534), 0);
         },
         "belongs to someone other than the application's owner"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bundle for each case, so that what one case planted cannot cause the next one's
        // failure.
        const DownloadedBundle download;
        c.plant(download.contents);
        const auto moved = download.move();
        ASSERT_FALSE(moved);
        EXPECT_EQ(moved.error().code, 1) << moved.error().description;
        // The code is the same for all cases, so the text is what shows that the copy stopped for
        // the expected reason.
        EXPECT_NE(moved.error().description.find(c.failure), std::string::npos) << moved.error().description;
        EXPECT_TRUE(download.root.names(download.sandbox / "opt").empty()) << "no half bundle and no hidden leftover";
    }
}

TEST(BundleCopy, StopsAtItsBoundsAndLeavesNothing) {
    const testing::TempRoot root;
    fs::path deep = root / "Mirelund.app";
    // Adds kMaxDepth + 2 nested folders. Were the bound 3, levels 0 to 4 would give five of them.
    for (int level = 0; level <= kMaxDepth + 1; ++level) deep /= "d";
    fs::create_directories(deep);
    fs::create_directories(root / "opt");
    const auto copied = copyBundle(root / "Mirelund.app", root / "opt", "Mirelund.app");
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().kind, BundleCopyError::Kind::failed);
    EXPECT_TRUE(root.names(root / "opt").empty());
}

// The bundle's owner swaps its files for links to a file only root may read, over and over, while root copies.
TEST(BundleCopy, NothingOfRootsLandsInTheCopyWhileTheOwnerSwapsFilesForLinks) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root and another user";
    constexpr uid_t kOwner = 65534;
    constexpr int kFiles = 64;
    constexpr int kRuns = 50;
    const testing::TempRoot root;
    // Others may pass through the root but not list it, which lets the swapper reach home by its
    // full path.
    fs::permissions(root.path(), fs::perms(0711));
    const std::string secret = "only root may read this";
    testing::writeFile(root / "secret", secret, 0600);
    const auto home = root / "home";
    const auto resources = home / "Mirelund.app/Contents/Resources";
    fs::create_directories(resources);
    fs::create_directories(home / "spare");
    fs::create_directories(root / "opt");
    std::vector<std::string> files, links;
    for (int i = 0; i < kFiles; ++i) {
        // A file and its link share an index, which is how the swapper pairs them.
        files.push_back((resources / fmt::format("file{}", i)).string());
        links.push_back((home / "spare" / fmt::format("link{}", i)).string());
        testing::writeFile(files.back(), "the owner's own bytes", 0644);
        fs::create_symlink(root / "secret", links.back());
    }
    // lchown changes the links themselves. A plain chown would follow them and give the secret
    // file to the owner. The iterator does not yield home itself, so that is changed separately
    // below.
    for (const auto& entry : fs::recursive_directory_iterator(home))
        ASSERT_EQ(::lchown(entry.path().c_str(), kOwner, kOwner), 0);
    ASSERT_EQ(::chown(home.c_str(), kOwner, kOwner), 0);
    const std::string secretPath = (root / "secret").string();

    // Each swap is one step: the file and its link trade places, and trade back at the next pass.
    const pid_t swapper = ::fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
        // The group goes first, since the process may no longer change it once it has given up
        // root's uid.
        if (::setgid(kOwner) != 0 || ::setuid(kOwner) != 0) ::_exit(1);
        for (;;) {
            // With RENAME_EXCHANGE no path is ever missing, so the copy meets either the file or
            // the link at each name. The loop ends only when the parent kills the process.
            for (int i = 0; i < kFiles; ++i)
                (void)::renameat2(AT_FDCWD, links[i].c_str(), AT_FDCWD, files[i].c_str(), RENAME_EXCHANGE);
        }
    }
    int copiedBytes = 0;
    int linksOut = 0;
    for (int run = 0; run < kRuns; ++run) {
        const auto copied = copyBundle(home / "Mirelund.app", root / "opt", fmt::format("Copy{}.app", run));
        // Refusing a bundle that changes underfoot is a fine outcome. Only finished copies are
        // searched.
        if (!copied) continue;
        for (const auto& entry : fs::recursive_directory_iterator(*copied)) {
            // Links are sorted out first because is_regular_file follows them. Root would then
            // read the secret through a link and count it as copied bytes.
            if (entry.is_symlink()) linksOut += fs::read_symlink(entry.path()) == secretPath;
            else if (entry.is_regular_file())
                copiedBytes += testing::contentsOf(entry.path()).find(secret) != std::string::npos;
        }
    }
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    EXPECT_EQ(copiedBytes, 0) << "files whose bytes are root's";
    EXPECT_EQ(linksOut, 0) << "links to root's file";
}

} // namespace
} // namespace mirelund::platform
