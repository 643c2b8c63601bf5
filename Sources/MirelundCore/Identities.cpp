/*
 * Builds the composed service names and signing requirements from the shared constants, and picks
 * the subsystem a program logs under. Service and log names are built on first use and kept for
 * the life of the process, so callers may hold the references; requirement texts are built anew on
 * each call. A log name depends on one check of the process name and environment, whose result
 * goes into a pure renaming step.
 */
#include "MirelundCore/Identities.h"

#include <cerrno>
#include <cstdlib>
#include <initializer_list>

namespace mirelund {

namespace {

std::string joined(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (auto piece : pieces) text.append(piece);
    return text;
}

} // namespace

const std::string& FilterIdentity::rulesMachServiceName() {
    static const std::string name = joined({appGroup, ".rules"});
    return name;
}

const std::string& FilterIdentity::rulesChangedNotification() {
    static const std::string name = joined({"user.uid.0.", bundleID, ".rules-changed"});
    return name;
}

std::string CodeSigningRequirement::forIdentifier(std::string_view bundleID) {
    return joined({"identifier \"", bundleID, "\" and anchor apple generic and certificate leaf[subject.OU] = \"",
                   teamIdentifier, "\""});
}

std::string CodeSigningRequirement::forApp() { return forIdentifier(AppIdentity::bundleID); }

std::string CodeSigningRequirement::forDaemon() { return forIdentifier(DaemonIdentity::bundleID); }

std::string CodeSigningRequirement::forFilter() { return forIdentifier(FilterIdentity::bundleID); }

namespace LogSubsystem {
namespace {

constexpr std::string_view kPrefix = "com.example.mirelund";

bool runsAsTestHost() {
    // The variable counts by being present, even with an empty value.
    return isTestHost(program_invocation_short_name, std::getenv("XCTestConfigurationFilePath") != nullptr);
}

} // namespace

bool isTestHost(std::string_view processName, bool hasTestConfigurationVariable) {
    return hasTestConfigurationVariable || processName.ends_with("Tests") ||
           processName.find("xctest") != std::string_view::npos;
}

std::string subsystemName(std::string_view plainName, bool testHost) {
    std::string name(plainName);
    // Inserting right after the prefix turns com.example.mirelund.daemon into
    // com.example.mirelund.tests.daemon; a name without the prefix stays unchanged, even in a test
    // host.
    if (testHost && name.starts_with(kPrefix)) name.insert(kPrefix.size(), ".tests");
    return name;
}

const std::string& daemon() {
    // The static runs the test-host check once, on the first call; later changes to the
    // environment do not alter the name.
    static const std::string name = subsystemName("com.example.mirelund.daemon", runsAsTestHost());
    return name;
}

const std::string& filter() {
    static const std::string name = subsystemName("com.example.mirelund.filter", runsAsTestHost());
    return name;
}

const std::string& widget() {
    static const std::string name = subsystemName("com.example.mirelund.widget", runsAsTestHost());
    return name;
}

const std::string& keeper() {
    static const std::string name = subsystemName(KeeperIdentity::bundleID, runsAsTestHost());
    return name;
}

} // namespace LogSubsystem
} // namespace mirelund
