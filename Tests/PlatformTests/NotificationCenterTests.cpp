/*
 * Exercises posting by name to observers that stay registered until their Cancellable is
 * cancelled, including handlers that add or remove observers while a post is running.
 */
#include "Platform/Observation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace mirelund::platform {
namespace {

TEST(NotificationCenter, TellsTheObserversOfANameInOrderUntilTheirHandlesGo) {
    NotificationCenter center;
    std::vector<std::string> heard;
    Cancellable second;
    auto first = center.observe("changed", [&] {
        heard.push_back("first");
        second.cancel(); // removed during the post: not called by it
    });
    second = center.observe("changed", [&] { heard.push_back("second"); });
    auto other = center.observe("other", [&] { heard.push_back("other"); });
    Cancellable late;
    bool added = false;
    auto adding = center.observe("changed", [&] {
        heard.push_back("adding");
        // The exchange lets this registration happen once, so the second post does not register
        // again. An observer added during a post is first called by the next one.
        if (!std::exchange(added, true)) late = center.observe("changed", [&] { heard.push_back("late"); });
    });

    center.post("changed");
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "adding"}));
    heard.clear();
    first.cancel();
    center.post("changed");
    EXPECT_EQ(heard, (std::vector<std::string>{"adding", "late"}));
}

TEST(NotificationCenter, AHandleMayOutliveItsCentre) {
    Cancellable handle;
    {
        NotificationCenter center;
        handle = center.observe("changed", [] {});
    }
    // The centre is already destroyed here, so cancelling must not touch it.
    handle.cancel();
}

} // namespace
} // namespace mirelund::platform
