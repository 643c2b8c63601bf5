/*
 * Covers the small value types used to identify where a flow comes from, and the bounded store
 * that can remember answers by key. The identity types are checked for equality and hashing, since
 * they serve as set keys. BoundedMemory is checked for which entry it drops when full: age is
 * counted from insertion, not from last use.
 */
#include "MirelundCore/AuditToken.h"
#include "MirelundCore/BoundedMemory.h"
#include "MirelundCore/ResolvedApp.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace mirelund {
namespace {

TEST(AuditToken, ReadsIdentifierAndGenerationFromTheirWords) {
    // The sixth word holds the process ID and the eighth its generation, so these words must give
    // 4242 and 7.
    std::array<std::uint32_t, 8> words{1, 2, 3, 4, 5, 4242, 6, 7};
    std::vector<std::byte> bytes(sizeof words);
    std::memcpy(bytes.data(), words.data(), sizeof words);
    EXPECT_EQ(AuditToken::fromBytes(bytes), (AuditToken{.pid = 4242, .pidVersion = 7}));
    // The word is read as signed: all bits set becomes -1.
    words[5] = 0xFFFFFFFF;
    std::memcpy(bytes.data(), words.data(), sizeof words);
    EXPECT_EQ(AuditToken::fromBytes(bytes)->pid, -1);
    // The length must be exactly 32 bytes; 31 and 33 are both refused rather than padded or cut.
    EXPECT_EQ(AuditToken::fromBytes(std::span(bytes).first(31)), std::nullopt);
    bytes.push_back(std::byte{0});
    EXPECT_EQ(AuditToken::fromBytes(bytes), std::nullopt);
}

TEST(AuditToken, KeysASetWithBothFields) {
    // The swapped pair must stay distinct, while the repeated one collapses.
    const std::unordered_set<AuditToken> tokens = {{1, 2}, {2, 1}, {1, 2}};
    EXPECT_EQ(tokens.size(), 2u);
    // No team and an empty team are different apps, so the set keeps both.
    const std::unordered_set<ResolvedApp> apps = {{"a", std::nullopt}, {"a", ""}, {"a", std::nullopt}};
    EXPECT_EQ(apps.size(), 2u);
}

TEST(AppIdentityAnswer, ComparesCaseAndApp) {
    const ResolvedApp editor{"com.vendor.editor", "ABCDE12345"};
    EXPECT_EQ(AppIdentityAnswer::known(editor), AppIdentityAnswer::known(editor));
    EXPECT_NE(AppIdentityAnswer::known(editor), AppIdentityAnswer::known({"com.vendor.editor", std::nullopt}));
    EXPECT_NE(AppIdentityAnswer::notYet(), AppIdentityAnswer::never());
    EXPECT_EQ(AppIdentityAnswer::notYet().app(), nullptr);
    EXPECT_EQ(*AppIdentityAnswer::known(editor).app(), editor);
}

TEST(BoundedMemory, ForgetsTheOldestFirstInsertion) {
    BoundedMemory<std::string, int> memory(2);
    memory.set("a", 1);
    memory.set("b", 2);
    memory.set("c", 3);
    EXPECT_EQ(memory.get("a"), std::nullopt);
    EXPECT_EQ(memory.count(), 2u);
    memory.set("b", 20); // keeps its place as older than c
    memory.set("d", 4);
    EXPECT_EQ(memory.get("b"), std::nullopt);
    EXPECT_EQ(memory.get("c"), 3);
    EXPECT_EQ(memory.get("d"), 4);
    // Setting nullopt removes the entry and its place in the order.
    memory.set("c", std::nullopt);
    EXPECT_EQ(memory.count(), 1u);
    memory.set("c", 30); // re-added, so now newer than d
    memory.set("e", 5);
    EXPECT_EQ(memory.get("d"), std::nullopt);
    EXPECT_EQ(memory.get("c"), 30);

    // A copy has its own order: adding f drops c there and leaves the source untouched.
    auto copy = memory;
    copy.set("f", 6);
    EXPECT_EQ(copy.get("c"), std::nullopt);
    EXPECT_EQ(memory.get("c"), 30);

    // With a capacity of zero, set() must store nothing.
    BoundedMemory<std::string, int> none(0);
    none.set("a", 1);
    EXPECT_EQ(none.count(), 0u);
    EXPECT_EQ(none.get("a"), std::nullopt);
}

} // namespace
} // namespace mirelund
