/*
 * Pins the exact strings built from the identity constants, so a change to one piece shows up here
 * as a different Mach service name, notification name or signing requirement. The last test is of
 * another kind: it feeds process names to the test-host check, then reads the log subsystems of
 * the running process. Those last results depend on the name or environment of this executable,
 * not on arguments.
 */
#include "MirelundCore/Identities.h"

#include <gtest/gtest.h>

namespace mirelund {
namespace {

TEST(Identities, DerivedNamesJoinTheirPiecesWithNothingAdded) {
    EXPECT_EQ(FilterIdentity::rulesMachServiceName(), "A1B2C3D4E5.com.example.mirelund.rules");
    EXPECT_EQ(FilterIdentity::rulesChangedNotification(), "user.uid.0.com.example.mirelund.app.filter.rules-changed");
    // The bundle identifier and the Mach service name have to stay the same string.
    EXPECT_EQ(DaemonIdentity::bundleID, DaemonIdentity::machServiceName);
    EXPECT_EQ(mirelundMachServiceName, "com.example.mirelund.daemon");
}

TEST(Identities, RequirementsNameTheIdentifierAndTheTeamInQuotes) {
    EXPECT_EQ(CodeSigningRequirement::forDaemon(),
              "identifier \"com.example.mirelund.daemon\" and anchor apple generic and certificate "
              "leaf[subject.OU] = \"A1B2C3D4E5\"");
    EXPECT_EQ(CodeSigningRequirement::forApp(),
              "identifier \"com.example.mirelund.app\" and anchor apple generic and certificate "
              "leaf[subject.OU] = \"A1B2C3D4E5\"");
    EXPECT_EQ(CodeSigningRequirement::forFilter(),
              "identifier \"com.example.mirelund.app.filter\" and anchor apple generic and certificate "
              "leaf[subject.OU] = \"A1B2C3D4E5\"");
}

TEST(Identities, TestHostsLogUnderTheirOwnSubsystems) {
    struct Case {
        const char* process;
        bool variable;
        bool testHost;
    };
    // The variable alone is enough to make a host, as the two MirelundDaemon rows show. Without it
    // the name decides, and "TestsRunner" shows that containing "Tests" does not suffice.
    const Case cases[] = {
        {"MirelundCoreTests", false, true},
        {"xctest", false, true},
        {"MirelundDaemon-xctest-runner", false, true},
        {"MirelundDaemon", true, true},
        {"MirelundDaemon", false, false},
        {"TestsRunner", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.process);
        EXPECT_EQ(LogSubsystem::isTestHost(c.process, c.variable), c.testHost);
    }
    // For a test host, "tests" goes in before the last component; otherwise the name comes back
    // unchanged.
    EXPECT_EQ(LogSubsystem::subsystemName("com.example.mirelund.daemon", false), "com.example.mirelund.daemon");
    EXPECT_EQ(LogSubsystem::subsystemName("com.example.mirelund.filter", true), "com.example.mirelund.tests.filter");

    // This executable is a test host.
    EXPECT_EQ(LogSubsystem::daemon(), "com.example.mirelund.tests.daemon");
    EXPECT_EQ(LogSubsystem::filter(), "com.example.mirelund.tests.filter");
    EXPECT_EQ(LogSubsystem::widget(), "com.example.mirelund.tests.widget");
    EXPECT_EQ(LogSubsystem::keeper(), "com.example.mirelund.tests.keeper");
}

} // namespace
} // namespace mirelund
