// What a launch of the program hands on: to the running instance, or to its own delegate as a link.

#include "MirelundApp/AppProcess.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

using Kind = platform::ControlRequest::Kind;
using Request = std::optional<platform::ControlRequest>;

// Each argument list goes through both functions: a link must come back from both as the same
// request, while launchLink must give nothing for a plain open.
TEST(LaunchArguments, ALinkGoesOnAndOnlyAPlainLaunchAsksForTheWindow) {
    const struct {
        std::vector<std::string> arguments;
        // Empty when nothing is to be forwarded; an argument refused as a link, such as the
        // 4107-character one, still expects a plain open.
        Request forwarded;
    } cases[] = {
        {{}, platform::ControlRequest{Kind::open, {}}},
        {{"--login-item"}, std::nullopt},
        {{"--kept"}, std::nullopt},
        {{"--hidden"}, std::nullopt},
        {{"mirelund://now"}, platform::ControlRequest{Kind::openLink, "mirelund://now"}},
        {{"--kept", "MIRELUND://start?token=a"}, platform::ControlRequest{Kind::openLink, "MIRELUND://start?token=a"}},
        {{"https://example.com"}, platform::ControlRequest{Kind::open, {}}},
        {{"mirelund://now with spaces"}, platform::ControlRequest{Kind::open, {}}},
        {{"mirelund://" + std::string(4096, 'a')}, platform::ControlRequest{Kind::open, {}}},
    };
    for (const auto& c : cases) {
        // back() needs a non-empty list, and the cut keeps the longest link from flooding a
        // failure's trace.
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.back().substr(0, 40));
        EXPECT_EQ(forwardedRequest(c.arguments), c.forwarded);
        // Taken from the expected request, so a wrong forwardedRequest cannot skew the launchLink
        // check.
        const bool isLink = c.forwarded && c.forwarded->kind == Kind::openLink;
        EXPECT_EQ(launchLink(c.arguments), isLink ? c.forwarded : std::nullopt);
    }
}

} // namespace
} // namespace mirelund::app
