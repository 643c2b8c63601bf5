#pragma once

// Every name by which the five programs find one another, defined once. All are build-time constants; none is
// read from a file, a preference or the environment, except that a test host logs under its own subsystems.

#include <string>
#include <string_view>

namespace mirelund {

namespace AppIdentity {
inline constexpr std::string_view bundleID = "com.example.mirelund.app";
} // namespace AppIdentity

namespace DaemonIdentity {
inline constexpr std::string_view machServiceName = "com.example.mirelund.daemon";
inline constexpr std::string_view bundleID = machServiceName;
inline constexpr std::string_view plistName = "com.example.mirelund.daemon.plist";
inline constexpr std::string_view sessionChangedNotification = "com.example.mirelund.daemon.session-changed";
} // namespace DaemonIdentity

inline constexpr std::string_view mirelundMachServiceName = DaemonIdentity::machServiceName;

namespace FilterIdentity {
inline constexpr std::string_view bundleID = "com.example.mirelund.app.filter";
inline constexpr std::string_view appGroup = "A1B2C3D4E5.com.example.mirelund";
// The app group followed by ".rules".
[[nodiscard]] const std::string& rulesMachServiceName();
// "user.uid.0." followed by the bundle identifier and ".rules-changed".
[[nodiscard]] const std::string& rulesChangedNotification();
} // namespace FilterIdentity

namespace WidgetIdentity {
inline constexpr std::string_view bundleID = "com.example.mirelund.app.widgets";
inline constexpr std::string_view appGroup = "A1B2C3D4E5.com.example.mirelund.widgets";
inline constexpr std::string_view kind = "StartWidget";
inline constexpr std::string_view controlKind = "OpenControl";
} // namespace WidgetIdentity

namespace KeeperIdentity {
inline constexpr std::string_view bundleID = "com.example.mirelund.keeper";
} // namespace KeeperIdentity

// The requirement each side of a connection demands of its peer: the peer's signing identifier, a certificate
// chain to the platform's root, and the signing team as the leaf's organisational unit.
namespace CodeSigningRequirement {
inline constexpr std::string_view teamIdentifier = "A1B2C3D4E5";
// The requirement text for a bundle identifier.
[[nodiscard]] std::string forIdentifier(std::string_view bundleID);
[[nodiscard]] std::string forApp();
[[nodiscard]] std::string forDaemon();
[[nodiscard]] std::string forFilter();
} // namespace CodeSigningRequirement

// Log subsystems. Each is chosen once per process: a test host logs under the same name with ".tests" after
// the common prefix, so that test runs never mix with the real programs' logs.
namespace LogSubsystem {
[[nodiscard]] const std::string& daemon();
[[nodiscard]] const std::string& filter();
[[nodiscard]] const std::string& widget();
[[nodiscard]] const std::string& keeper();

// Whether a process with this name and environment is a test host: its name ends in "Tests" (our test
// executables) or contains "xctest", or the environment names "XCTestConfigurationFilePath".
[[nodiscard]] bool isTestHost(std::string_view processName, bool hasTestConfigurationVariable);
// The name a process logs under: `plainName`, or its test-host form when `testHost`.
[[nodiscard]] std::string subsystemName(std::string_view plainName, bool testHost);
} // namespace LogSubsystem

} // namespace mirelund
