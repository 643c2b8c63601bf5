/*
 * Checks the tokens that keep the packet filter enabled: take hands out a distinct one, and
 * release drops it and returns how many are still held.
 */
#include "PfTool/EnableReferences.h"

#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

namespace mirelund::pftool {
namespace {

using platform::testing::TempRoot;
using platform::testing::writeFile;

TEST(EnableReferences, EachReferenceIsHeldUntilItsOwnTokenGivesItBack) {
    const TempRoot root;
    const EnableReferences references(root / "run" / "pf");
    const auto first = references.take();
    const auto second = references.take();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);

    // Two were taken, so one remains. The same token cannot be given back twice, or one holder
    // could use up another's reference.
    EXPECT_EQ(references.release(*first), 1u);
    EXPECT_EQ(references.release(*first),
              std::unexpected(Failure{"no enable reference has the token " + std::to_string(*first)}));
    // A later run of the tool finds them in the folder.
    EXPECT_EQ(EnableReferences(root / "run" / "pf").release(*second), 0u);
}

TEST(EnableReferences, AnUnreadableFileIsReportedRatherThanTakenAsEmpty) {
    const TempRoot root;
    writeFile(root / "enable-references", "12\nnot a token\n");
    const EnableReferences references(root.path());
    const auto expected =
        std::unexpected(Failure{"unreadable reference file " + (root / "enable-references").string()});
    // The good first line does not rescue the file: even releasing 12, which is listed, fails.
    EXPECT_EQ(references.take(), expected);
    EXPECT_EQ(references.release(12), expected);
}

} // namespace
} // namespace mirelund::pftool
