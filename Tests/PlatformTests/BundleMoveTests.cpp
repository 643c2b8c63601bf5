#include "Platform/Paths/InstalledPlaces.h"
#include "Platform/Services/BundleCopy.h"
#include "Platform/Services/ServicesToolVerbs.h"
#include "Platform/Services/SystemdServiceManager.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;

// A downloaded bundle with the real services tool in it, a sandbox root whose Applications folder it is moved
// into, and a stand-in for pkexec that runs the tool as root (the caller) on that root.
struct DownloadedBundle {
    DownloadedBundle() {
        fs::create_directories(contents / "MacOS");
        fs::create_directories(contents / "Resources");
        fs::copy_file(MIRELUND_SERVICES_TOOL, contents / "MacOS" / SystemdServiceManager::kToolName);
        testing::writeFile(contents / "Resources/words.txt", "words");
        testing::writeFile(contents / "MacOS/Mirelund", "#!/bin/sh\n", 0755);
        testing::writeFile(contents / "Resources/set-id", "x", 0755);
        ::chmod((contents / "Resources/set-id").c_str(), 04777);
        fs::create_symlink("/etc/shadow", contents / "Resources/elsewhere");
        fs::create_directories(sandbox / "opt");
        testing::writeFile(root / "pkexec", "#!/bin/sh\nMIRELUND_ROOT='" + sandbox.string() + "' exec \"$@\"\n", 0755);
    }

    [[nodiscard]] std::expected<void, ServiceError> move() const {
        SystemdServiceManager tool({.contents = contents, .pkexec = root / "pkexec"});
        return tool.runTool(argument(ServicesToolVerb::moveToApplications));
    }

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
    EXPECT_EQ(testing::modeOf(download.installed / "Contents/Resources/set-id"), mode_t(0755)) << "no set-id, no shared write";
    EXPECT_EQ(fs::read_symlink(download.installed / "Contents/Resources/elsewhere"), "/etc/shadow") << "a link, not followed";
    EXPECT_EQ(download.root.names(download.sandbox / "opt"), std::set<std::string>{"Mirelund.app"});
    EXPECT_TRUE(fs::exists(download.contents / "Resources/words.txt")) << "the download stays";

    const auto again = download.move();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().domain, SystemdServiceManager::kToolErrorDomain);
    EXPECT_EQ(again.error().code, kAlreadyInApplications);
}

TEST(BundleMove, ACopyThatFailsHalfWayLeavesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "the tool runs as root only";
    const DownloadedBundle download;
    ASSERT_EQ(::mkfifo((download.contents / "Resources/pipe").c_str(), 0600), 0);
    const auto moved = download.move();
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().code, 1) << moved.error().description;
    EXPECT_NE(moved.error().description.find("not a file, folder or link"), std::string::npos) << moved.error().description;
    EXPECT_TRUE(download.root.names(download.sandbox / "opt").empty()) << "no half bundle and no hidden leftover";
}

TEST(BundleCopy, StopsAtItsBoundsAndLeavesNothing) {
    const testing::TempRoot root;
    fs::path deep = root / "Mirelund.app";
    for (int level = 0; level <= kMaxDepth + 1; ++level) deep /= "d";
    fs::create_directories(deep);
    fs::create_directories(root / "opt");
    const auto copied = copyBundle(root / "Mirelund.app", root / "opt", "Mirelund.app");
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().kind, BundleCopyError::Kind::failed);
    EXPECT_TRUE(root.names(root / "opt").empty());
}

} // namespace
} // namespace mirelund::platform
