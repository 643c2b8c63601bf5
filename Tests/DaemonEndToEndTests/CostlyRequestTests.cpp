// Requests shaped to make reading them cost the daemon far more than their length: each is refused at once,
// and the daemon goes on serving.

#include "DaemonEndToEndTests/RunningDaemon.h"
#include "MirelundCore/DaemonError.h"
#include "Platform/Testing/FileHelpers.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

namespace mirelund::daemon::testing {
namespace {

class CostlyRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = installation.whyNotRunnable()) GTEST_SKIP() << *why;
        daemon.emplace(installation);
    }

    // A start request with these bytes, sent as they are from a file, past the client's own encoder.
    [[nodiscard]] std::string start(const std::string& request) {
        const auto file = installation.root() / "request.json";
        platform::testing::writeFile(file, request);
        return daemon->ask(installation.appPeer(), "send", "startSessionWithRequest:reply: @" + file.string());
    }

    // Refused with a reply, not a lost connection, and the daemon still answers the next request.
    void expectRefusedAndServing(const std::string& answer) {
        const auto refusal = asErrorObject(DaemonError::invalidDomain);
        EXPECT_EQ(answer, fmt::format("failed {} {} {}", refusal.domain, refusal.code, refusal.description));
        EXPECT_TRUE(daemon->awaitLog("startSession: undecodable request")) << daemon->log();
        EXPECT_EQ(daemon->ask(installation.appPeer(), "session"), "ok none");
        EXPECT_EQ(installation.hosts(), "127.0.0.1\tlocalhost\n::1\tlocalhost\n");
    }

    Installation installation;
    std::optional<RunningDaemon> daemon;
};

// Read into a value and copied, a list nested this deep overflowed the stack of the thread that decoded it.
TEST_F(CostlyRequestTest, ARequestNestedDeeperThanAnyRecordIsRefused) {
    constexpr std::size_t depth = 100'000;
    expectRefusedAndServing(
        start(R"({"domains":)" + std::string(depth, '[') + std::string(depth, ']') + R"(,"duration":600})"));
}

// Each key of an object was looked up among all the keys before it: a megabyte of keys took minutes.
TEST_F(CostlyRequestTest, ARequestWithMoreKeysThanAnyRecordIsRefused) {
    std::string request = R"({"domains":["example.com"],"duration":600)";
    for (int key = 0; request.size() < 1'000'000; ++key) request += ",\"k" + std::to_string(key) + "\":0";
    expectRefusedAndServing(start(request + "}"));
}

} // namespace
} // namespace mirelund::daemon::testing
