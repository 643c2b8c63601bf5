/*
 * Exercises the file that carries a pf enable token, with the boot it was taken in, from one run
 * to the next. Each test has a fresh temporary folder and a store whose own subfolder does not
 * exist yet, so saving must create it. A malformed, oversized or widely writable file loads as an
 * empty optional, just as a missing one does.
 */
#include "DaemonCore/PfReferenceStore.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace mirelund::daemon {
namespace {

using platform::testing::contentsOf;
using platform::testing::modeOf;
using platform::testing::TempRoot;
using platform::testing::writeFile;

class PfReferenceStoreTest : public ::testing::Test {
protected:
    TempRoot folder;
    PfReferenceStore store{folder / "support", nullptr};
};

TEST_F(PfReferenceStoreTest, SavesPrivatelyAndLoadsBack) {
    EXPECT_EQ(store.fileURL(), folder / "support" / "pf-reference.json");
    ASSERT_TRUE(store.save({"4242", "boot-A"}));
    EXPECT_EQ(contentsOf(store.fileURL()), R"({"token":"4242","bootID":"boot-A"})");
    EXPECT_EQ(modeOf(store.fileURL()), 0600);
    EXPECT_EQ(store.load(), (PfReference{"4242", "boot-A"}));

    store.remove();
    EXPECT_FALSE(std::filesystem::exists(store.fileURL()));
    EXPECT_EQ(store.load(), std::nullopt);
    // Removing again with no file left must do no harm.
    store.remove();
}

TEST_F(PfReferenceStoreTest, AnUnreadableFileIsNoReference) {
    struct Case {
        const char* name;
        const char* contents;
    };
    const Case cases[] = {
        {"not JSON", "Token : 4242"},
        {"no boot", R"({"token":"4242"})"},
        {"no token", R"({"bootID":"boot-A"})"},
        {"number for text", R"({"token":4242,"bootID":"boot-A"})"},
        {"not an object", R"(["4242","boot-A"])"},
    };
    // This test saves nothing, so the folder must be made before files can be planted in it.
    std::filesystem::create_directories(store.directory());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(store.fileURL(), c.contents);
        EXPECT_EQ(store.load(), std::nullopt);
    }
}

// A reference that would load, in a file the daemon cannot have written.
TEST_F(PfReferenceStoreTest, AFileWeCannotHaveWrittenIsNoReference) {
    const std::string reference = R"({"token":"4242","bootID":"boot-A"})";
    struct Case {
        const char* name;
        std::string contents;
        mode_t mode;
    };
    // The padding is JSON whitespace, so the text would still parse; its size, 34 bytes over the
    // limit, is what rules it out.
    const Case cases[] = {
        {"larger than any reference", reference + std::string(PfReferenceStore::maxFileSize, ' '), 0600},
        {"writable by anyone", reference, 0666},
    };
    std::filesystem::create_directories(store.directory());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(store.fileURL(), c.contents, c.mode);
        // The umask can strip write bits at creation and turn 0666 into 0644, so the mode is set
        // again.
        ASSERT_EQ(::chmod(store.fileURL().c_str(), c.mode), 0);
        EXPECT_EQ(store.load(), std::nullopt);
    }
}

} // namespace
} // namespace mirelund::daemon
