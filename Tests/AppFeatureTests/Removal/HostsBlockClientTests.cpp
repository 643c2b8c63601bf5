/*
 * Looks for the application's marked blocks in a hosts file and reports them in two degrees of
 * detail: read() tells whether a block is there, state() also whether it blocks anything. Both
 * answer unreadable for a path they can't read, instead of treating it as a file without a block.
 * The tests use files in a temporary root, and the real hosts file stays out of it.
 */
#include "AppFeature/Removal/HostsBlockClient.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"
#include "Platform/Testing/TestRegistry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace mirelund::app {
namespace {

namespace fs = std::filesystem;

// Complete markers with only a comment between them: present for read(), but open for state()
// because no entry blocks a host.
constexpr const char* kHostsEmptyBlock =
    "# BEGIN MIRELUND 1\n# Managed by Mirelund. Edits inside this block are overwritten.\n"
    "# END MIRELUND\n";
constexpr const char* kHostsEntryBlock = "# BEGIN MIRELUND 1\n127.0.0.1\texample.com\n# END MIRELUND\n";

TEST(HostsBlockClient, ReadsTheMarkedBlocksOfTheFileAsItIsNow) {
    const platform::testing::TempRoot root;
    const auto hosts = root / "hosts";
    const auto client = HostsBlockClient::reading(hosts);
    // A block needs both markers to count, so a begin marker alone gives absent even with an entry
    // after it. With several blocks, one entry in any of them is enough for blocking: the last
    // case has its entry in the second block, and stopping after the first would give open.
    const struct {
        const char* name;
        std::string contents;
        HostsBlock block;
        HostsRegionState state;
    } cases[] = {
        {"an empty file", "", HostsBlock::absent, HostsRegionState::absent},
        {"a begin marker without its end", "127.0.0.1\tlocalhost\n# BEGIN MIRELUND 1\n127.0.0.1\tx.com\n",
         HostsBlock::absent, HostsRegionState::absent},
        {"a block of markers and comments only", kHostsEmptyBlock, HostsBlock::present, HostsRegionState::open},
        {"a block with an entry", kHostsEntryBlock, HostsBlock::present, HostsRegionState::blocking},
        {"a comments-only block, then one with entries", std::string(kHostsEmptyBlock) + kHostsEntryBlock,
         HostsBlock::present, HostsRegionState::blocking},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same client sees the file rewritten for each case, so an answer remembered from the
        // case before would fail the next one.
        platform::testing::writeFile(hosts, c.contents);
        EXPECT_EQ(client.read(), c.block);
        EXPECT_EQ(client.state(), c.state);
    }
}

TEST(HostsBlockClient, AnswersUnreadableForWhatItCannotReadWithinItsBoundsAndNeverWaits) {
    const platform::testing::TempRoot root;
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0644), 0) << "a FIFO that no one writes would hold a blocking open";
    fs::create_directory(root / "folder");
    fs::create_symlink(root / "nowhere", root / "dangling");
    // None of these may come out as absent, since the removal takes absent to mean that no block
    // needs clearing.
    const struct {
        const char* name;
        fs::path path;
    } cases[] = {
        {"a missing file", root / "missing"},
        {"a FIFO", root / "fifo"},
        {"a folder", root / "folder"},
        {"a link to nothing", root / "dangling"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto client = HostsBlockClient::reading(c.path);
        EXPECT_EQ(client.read(), HostsBlock::unreadable);
        EXPECT_EQ(client.state(), HostsRegionState::unreadable);
    }
    // A link is followed, as the resolver follows it.
    platform::testing::writeFile(root / "real", kHostsEntryBlock);
    fs::create_symlink(root / "real", root / "linked");
    EXPECT_EQ(HostsBlockClient::reading(root / "linked").read(), HostsBlock::present);
    // Root can read a file whatever its permission bits say, so the mode 0000 check holds only for
    // an ordinary user.
    if (::geteuid() != 0) {
        platform::testing::writeFile(root / "closed", kHostsEntryBlock, 0000);
        EXPECT_EQ(HostsBlockClient::reading(root / "closed").read(), HostsBlock::unreadable);
    }
}

// The preview answers quietly with no block. The unsupplied form reports an issue for each call
// and falls back to unreadable, the answer that keeps a removal from going ahead.
TEST(HostsBlockClient, PreviewAndUnsuppliedFormsTouchNoFile) {
    platform::testing::TestRegistry registry;
    const auto preview = HostsBlockClient::preview();
    EXPECT_EQ(preview.read(), HostsBlock::absent);
    EXPECT_EQ(preview.state(), HostsRegionState::absent);
    const auto unsupplied = registry.values(platform::DependencyContext::test)[hostsBlock];
    EXPECT_EQ(unsupplied.read(), HostsBlock::unreadable);
    EXPECT_EQ(unsupplied.state(), HostsRegionState::unreadable);
    EXPECT_EQ(registry.issues(), (std::vector<std::string>{"Unimplemented: 'HostsBlockClient.read'",
                                                           "Unimplemented: 'HostsBlockClient.state'"}));
}

} // namespace
} // namespace mirelund::app
