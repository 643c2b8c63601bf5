/*
 * Checks how a store is reached through dependency values in a test context, and how a fresh
 * folder for one is made. The first test resolves the key twice through the registry and compares
 * pointers; the second calls the folder function directly on a temporary root.
 */
#include "AppFeature/Blocklists/BlocklistStore.h"
#include "AppFeature/Blocklists/BlocklistStoreKey.h"
#include "Platform/Testing/TempRoot.h"
#include "Platform/Testing/TestRegistry.h"

#include <gtest/gtest.h>

#include <regex>

namespace mirelund::app {
namespace {

namespace fs = std::filesystem;
using platform::DependencyContext;
using platform::DependencyValues;

// Takes the values by copy because a coroutine keeps its parameters in its own frame; a reference
// could outlive the object it names if the body ran later.
boost::asio::awaitable<std::shared_ptr<BlocklistStore>> resolvingStore(DependencyValues values) {
    co_return values[blocklists];
}

TEST(BlocklistStoreKey, ATestGetsOneStoreInAFreshFolderNeverTheUsersLists) {
    platform::testing::TestRegistry registry;
    const auto values = registry.values(DependencyContext::test);
    const auto first = registry.onMain(resolvingStore(values));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(registry.onMain(resolvingStore(values)), first) << "every reader shares the one store";
    EXPECT_EQ(first->lists(), Blocklist::curatedDefaults());
    EXPECT_TRUE(registry.issues().empty());
}

TEST(BlocklistStoreKey, AFreshFolderIsNewEachTimeAndNamedByAUuid) {
    platform::testing::TempRoot temporary;
    const auto first = freshBlocklistsFolder(temporary.path());
    const auto second = freshBlocklistsFolder(temporary.path());
    EXPECT_NE(first, second);
    for (const auto& folder : {first, second}) {
        EXPECT_EQ(folder.parent_path(), temporary.path());
        EXPECT_TRUE(fs::is_directory(folder));
        // The whole name has to match: a version 4 UUID in upper-case hex, with 4 opening the
        // third group and 8, 9, A or B the fourth.
        EXPECT_TRUE(std::regex_match(
            folder.filename().string(),
            std::regex("blocklists-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
            << folder;
    }
    EXPECT_EQ(freshBlocklistsFolder(temporary / "a/b").parent_path(), temporary / "a/b") << "folders above are made";
    EXPECT_TRUE(fs::is_directory(temporary / "a/b"));
}

} // namespace
} // namespace mirelund::app
