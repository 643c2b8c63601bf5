// The `mirelund` command end to end against the application program and a real daemon: a block started from
// the command is the one the monitor then reports; the time left is told in the application's words; a second
// start is refused.

#include "ApplicationEndToEndTests/InstalledBundle.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace mirelund::testing {
namespace {

class CommandWithDaemon : public InstalledBundleTest {};

TEST_F(CommandWithDaemon, StartsABlockTellsItsTimeLeftAndRefusesASecond) {
    const auto started = command({"start", "--no-ask", "--list", "social", "--minutes", "30"});
    ASSERT_EQ(started.status, 0) << command({"start", "--no-ask", "--list", "social", "--minutes", "30"}, false).out
                                 << daemon->output();
    EXPECT_TRUE(std::regex_match(started.out, std::regex("Blocking \u201CSocial\u201D for 30 minutes, until about "
                                                         "[0-9:]+( ?[AP]M)?\\. It can't be stopped early\\.\n")))
        << started.out;
    std::ifstream hostsFile(root() / "etc/hosts");
    std::stringstream hosts;
    hosts << hostsFile.rdbuf();
    EXPECT_TRUE(hosts.str().contains("# BEGIN MIRELUND")) << hosts.str();

    const auto left = command({"time-left"});
    EXPECT_EQ(left.status, 0);
    EXPECT_TRUE(std::regex_match(left.out, std::regex("\u201CSocial\u201D stays blocked until about [0-9:]+( ?[AP]M)?, "
                                                      "30 minutes from now\\. It cannot be ended early\\.\n")))
        << left.out;

    const auto again = command({"start", "--no-ask", "--list", "News", "--minutes", "5"}, false);
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(std::regex_match(again.out, std::regex("A session is already running, with (30|31) minutes left\\. It "
                                                       "cannot be ended early\\.\n")))
        << again.out;
}

} // namespace
} // namespace mirelund::testing
