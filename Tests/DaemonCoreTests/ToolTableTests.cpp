/*
 * Checks that a tool table's runner swaps the path of one tool and passes another through, by
 * comparing the invocations that reach a recording runner.
 */
#include "DaemonCore/ToolTable.h"
#include "DaemonCoreTests/RecordingRunner.h"

#include <gtest/gtest.h>

namespace mirelund::daemon {
namespace {

using BoundedProcess::Invocation;

TEST(ToolTable, RunsTheStandInBesideTheDaemonAndEveryOtherToolAsNamed) {
    testing::RecordingRunner recorded;
    const auto run = ToolTable("/usr/libexec/mirelund").runner(recorded.runner());
    (void)run({"/sbin/pfctl", {"-a", "x", "-f", "-"}, "table <cut> persist { }\n", 10});
    (void)run({"/usr/bin/dscacheutil", {"-flushcache"}, std::nullopt, 10});
    // Only the path of pfctl changes, to mirelund-pf in the folder given to the table; its
    // arguments, input and final number arrive as they were.
    EXPECT_EQ(recorded.invocations(),
              (std::vector<Invocation>{
                  {"/usr/libexec/mirelund/mirelund-pf", {"-a", "x", "-f", "-"}, "table <cut> persist { }\n", 10},
                  {"/usr/bin/dscacheutil", {"-flushcache"}, std::nullopt, 10},
              }));
}

} // namespace
} // namespace mirelund::daemon
