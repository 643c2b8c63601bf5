#include "DaemonCore/HostsFile.h"

#include "Platform/Testing/FileHelpers.h"
#include "MirelundCore/Uuid.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <unistd.h>

namespace mirelund::daemon {
namespace {

using platform::testing::TempRoot;
using platform::testing::contentsOf;
using platform::testing::modeOf;
using platform::testing::statusOf;
using platform::testing::writeFile;

const std::string kOld = "127.0.0.1\tlocalhost\n";
const std::string kNew = "127.0.0.1\tlocalhost\n# BEGIN MIRELUND\n# END MIRELUND\n";

TEST(HostsFile, ReplacementKeepsModeOwnerAndGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files to other owners needs root";
    struct Case { const char* name; mode_t mode; uid_t owner; gid_t group; };
    const Case cases[] = {
        {"the usual hosts file", 0644, 0, 0},
        {"another owner, narrow mode", 0600, 1234, 5678},
        {"set-id bits survive the change of owner", 04755, 1234, 5678},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot folder;
        const auto hosts = folder / "hosts";
        writeFile(hosts, kOld);
        ASSERT_EQ(::chown(hosts.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(hosts.c_str(), c.mode), 0);

        ASSERT_TRUE(HostsFile(hosts).writeData(kNew));

        EXPECT_EQ(contentsOf(hosts), kNew);
        EXPECT_EQ(modeOf(hosts), c.mode);
        EXPECT_EQ(statusOf(hosts).st_uid, c.owner);
        EXPECT_EQ(statusOf(hosts).st_gid, c.group);
        EXPECT_EQ(folder.names(), std::set<std::string>{"hosts"});
    }
}

TEST(HostsFile, AFileThatCannotBeInspectedIsWrittenWithMode0644) {
    TempRoot folder;
    const auto hosts = folder / "hosts";
    ::umask(077);
    const auto written = HostsFile(hosts).writeData(kNew);
    ::umask(022);
    ASSERT_TRUE(written);
    EXPECT_EQ(contentsOf(hosts), kNew);
    EXPECT_EQ(modeOf(hosts), 0644);
    if (::geteuid() == 0) {
        EXPECT_EQ(statusOf(hosts).st_uid, 0u);
        EXPECT_EQ(statusOf(hosts).st_gid, 0u);
    }
}

TEST(HostsFile, WritesThroughASymbolicLinkToItsTarget) {
    TempRoot folder;
    std::filesystem::create_directory(folder / "etc");
    const auto target = folder / "etc" / "hosts";
    writeFile(target, kOld);
    std::filesystem::create_symlink(target, folder / "hosts");

    const HostsFile file(folder / "hosts");
    EXPECT_EQ(file.path, target);
    ASSERT_TRUE(file.writeData(kNew));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "hosts"));
    EXPECT_EQ(contentsOf(target), kNew);
    EXPECT_EQ(file.readData(), kNew);
}

TEST(HostsFile, FailuresLeaveTheFileAndNoTemporaryFileBehind) {
    TempRoot folder;
    // A folder where the hosts file should be: everything works up to the rename.
    std::filesystem::create_directory(folder / "hosts");
    const auto renamed = HostsFile(folder / "hosts").writeData(kNew);
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error(), HostsWriteError(HostsFileError::renameFailed(EISDIR)));
    EXPECT_EQ(folder.names(), std::set<std::string>{"hosts"});
    EXPECT_TRUE(folder.names("hosts").empty());

    const auto missingFolder = folder / "missing";
    const auto created = HostsFile(missingFolder / "hosts").writeData(kNew);
    ASSERT_FALSE(created);
    const auto* error = std::get_if<HostsFileError>(&created.error());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind, HostsFileError::Case::cannotOpenTemporaryFile);
    const auto name = std::filesystem::path(error->temporaryPath).filename().string();
    EXPECT_EQ(std::filesystem::path(error->temporaryPath).parent_path(), missingFolder);
    ASSERT_EQ(name.size(), std::string(".mirelund-.tmp").size() + 36) << name;
    EXPECT_TRUE(name.starts_with(".mirelund-") && name.ends_with(".tmp")) << name;
    const auto uuid = name.substr(10, 36);
    EXPECT_EQ(Uuid::parse(uuid).value_or(Uuid{}).text(), uuid) << "an upper-case identifier";
}

TEST(HostsFile, ReadFailuresNameTheCall) {
    TempRoot folder;
    const auto hosts = folder / "hosts";
    EXPECT_EQ(HostsFile(hosts).readData(),
              std::unexpected(FileError{"open", hosts.string(), ENOENT}));
}

} // namespace
} // namespace mirelund::daemon
