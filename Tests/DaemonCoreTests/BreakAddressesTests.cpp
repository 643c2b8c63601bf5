/*
 * Checks a store that collects address texts for one session up to a fixed cap. Inserting under
 * the session already held adds to its set, inserting under another session replaces it, and
 * reading under a session that is not held gives an empty set. Each test starts with a store of
 * its own and reads the result back through `addresses`.
 */
#include "DaemonCore/BreakAddresses.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>

namespace mirelund::daemon {
namespace {

const Uuid kSessionA = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const Uuid kSessionB = *Uuid::parse("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");

using Addresses = std::set<std::string>;

// `count` distinct IPv4 texts, starting at the `first`th.
[[nodiscard]] Addresses distinct(int count, int first = 0) {
    Addresses texts;
    for (int i = first; i < first + count; ++i) {
        texts.insert(fmt::format("10.{}.{}.{}", i >> 16, (i >> 8) & 255, i & 255));
    }
    return texts;
}

[[nodiscard]] Addresses firstOf(const Addresses& addresses, std::size_t count) {
    return {addresses.begin(), std::next(addresses.begin(), static_cast<std::ptrdiff_t>(count))};
}

TEST(BreakAddresses, KeepsAtMostTheCapAndDropsWhatComesAfterIt) {
    BreakAddresses store;
    const auto many = distinct(5000);
    store.insert(many, kSessionA);
    const auto kept = store.addresses(kSessionA);
    EXPECT_EQ(kept, firstOf(many, BreakAddresses::cap));

    store.insert(distinct(10, 6000), kSessionA);
    EXPECT_EQ(store.addresses(kSessionA), kept);
}

TEST(BreakAddresses, AnAddressAlreadyKeptTakesNoRoomOfTheCap) {
    BreakAddresses store;
    const auto almostFull = distinct(BreakAddresses::cap - 1);
    store.insert(almostFull, kSessionA);

    // In ascending order: one already kept, then two new of which only the first still fits.
    const Addresses more{*almostFull.begin(), "9.0.0.1", "9.0.0.2"};
    store.insert(more, kSessionA);

    auto expected = almostFull;
    expected.insert("9.0.0.1");
    EXPECT_EQ(store.addresses(kSessionA), expected);
}

TEST(BreakAddresses, KeepsOneSessionAtATimeAndAddsUpWithinIt) {
    BreakAddresses store;
    store.insert({"192.0.2.1"}, kSessionA);
    store.insert({"192.0.2.2", "192.0.2.1"}, kSessionA);
    EXPECT_EQ(store.addresses(kSessionA), (Addresses{"192.0.2.1", "192.0.2.2"}));
    EXPECT_EQ(store.addresses(kSessionB), Addresses{});

    // Even a name that resolved to nothing hands the store to the new session.
    store.insert({}, kSessionB);
    EXPECT_EQ(store.addresses(kSessionA), Addresses{});
    EXPECT_EQ(store.addresses(kSessionB), Addresses{});

    store.insert({"2001:db8::1"}, kSessionB);
    EXPECT_EQ(store.addresses(kSessionB), Addresses{"2001:db8::1"});
}

TEST(BreakAddresses, ClearForgetsTheSessionSoItStartsAfresh) {
    BreakAddresses store;
    store.insert({"192.0.2.1"}, kSessionA);
    store.clear();
    EXPECT_EQ(store.addresses(kSessionA), Addresses{});

    store.insert({"192.0.2.9"}, kSessionA);
    EXPECT_EQ(store.addresses(kSessionA), Addresses{"192.0.2.9"});
}

} // namespace
} // namespace mirelund::daemon
