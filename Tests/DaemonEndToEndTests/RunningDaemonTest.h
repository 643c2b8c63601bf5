#pragma once

// Tests with MirelundDaemon running from a fresh installation, and the records its answers carry.

#include "DaemonEndToEndTests/RunningDaemon.h"
#include "MirelundCore/Coding/Json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace mirelund::daemon::testing {

// Skipped, with the reason, where the programs cannot be installed as root's.
class RunningDaemonTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = installation.whyNotRunnable()) GTEST_SKIP() << *why;
        daemon.emplace(installation);
    }

    [[nodiscard]] std::string asApp(std::string_view command, std::string_view argument = {}) {
        return daemon->ask(installation.appPeer(), command, argument);
    }
    [[nodiscard]] std::string asFilter(std::string_view command, std::string_view argument = {}) {
        return daemon->ask(installation.filterPeer(), command, argument);
    }

    Installation installation;
    std::optional<RunningDaemon> daemon;
};

// The record an "ok" answer carries; any other answer, or one that does not decode, fails the test.
template <class T>
[[nodiscard]] T answered(const std::string& line) {
    EXPECT_TRUE(line.starts_with("ok ")) << line;
    auto value = decodeJsonText<T>(line.substr(std::min<std::size_t>(3, line.size())));
    if (!value) ADD_FAILURE() << value.error().describe() << " in " << line;
    return value.value_or(T{});
}

} // namespace mirelund::daemon::testing
