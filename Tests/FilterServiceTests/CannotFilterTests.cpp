#include "FilterServiceTests/ProviderHarness.h"

#include <gtest/gtest.h>

namespace mirelund::filter::testing {
namespace {

constexpr std::string_view kWhy = "no packet is filtered: queue bind: Operation not permitted";

[[nodiscard]] FilterReport failure() {
    return FilterReport::capable(FilterReport::Outcome::applyFailed, std::nullopt, 0, "1.0.0/1", std::string(kWhy), 0);
}

// Rules a platform that filters nothing puts in force are in force nowhere: from the failure on, every report
// the daemon gets says so, whatever changes later.
TEST(CannotFilter, EveryReportFromThenOnIsOfTheFailure) {
    ProviderHarness harness;
    ASSERT_EQ(harness.platform.start(*harness.provider), std::nullopt);
    harness.provider->cannotFilter({"queue bind: Operation not permitted"});
    EXPECT_EQ(harness.client().reports().back(), failure());
    EXPECT_EQ(harness.log->messages(platform::LogLevel::fault), std::vector<std::string>{std::string(kWhy)});

    harness.deliver({.hosts = {"example.com"}, .sessionID = Uuid::random()});
    EXPECT_EQ(harness.client().reports().back(), failure()) << "a change of rules";
    const auto sent = harness.client().reports().size();
    harness.client().callbacks.onUnchanged();
    ASSERT_EQ(harness.client().reports().size(), sent + 1);
    EXPECT_EQ(harness.client().reports().back(), failure()) << "an answer that changed nothing";
}

} // namespace
} // namespace mirelund::filter::testing
