/*
 * Tests the registrar, which installs and removes the background service through a service
 * manager, and the client forms that stand in for it. Where the bundle lies comes first: outside
 * the applications folder, status and registration are settled without asking the manager, while
 * unregistering still goes through. After an accepted change the registrar reads the status again
 * and returns that. The recording manager supplies answers and lists the calls, and the log lines
 * are compared word for word.
 */
#include "DaemonClient/DaemonRegistrar.h"
#include "DaemonClient/DaemonRegistrarClient.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/RecordingServiceManager.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace mirelund::app {
namespace {

using platform::ServiceError;
using platform::ServiceStatus;
using platform::testing::CaptureLogSink;
using platform::testing::RecordingServiceManager;
using StatusKind = DaemonInstallationStatus::Kind;
using Lines = std::vector<std::string>;

// Lies under /opt, which the harness passes as the applications folder; the path below does not.
constexpr const char* kInstalled = "/opt/Mirelund.app";
constexpr const char* kDownloaded = "/home/ada/Downloads/Mirelund.app";

// A registrar over the recording manager, with the bundle at `bundle` and only the paths in `existing` there.
struct RegistrarHarness {
    // The file check copies the set of paths, because the registrar calls it long after this
    // constructor's parameter is gone. By default both bundles exist, so a refusal comes from the
    // location and not from an absent file.
    explicit RegistrarHarness(std::string bundle, std::set<std::string> existing = {kInstalled, kDownloaded})
        : registrar({
              .services = services,
              .bundle = std::move(bundle),
              .applicationsFolder = "/opt",
              .fileExists = [existing](const std::filesystem::path& path) { return existing.contains(path.string()); },
              .log = platform::Logger(sink, "com.example.mirelund.app", "registration"),
          }) {}

    // Services and sink must stay above registrar: members are initialised in declaration order,
    // and the registrar is built from both. Tests change the manager's answers after construction,
    // and the registrar sees those changes.
    RecordingServiceManager services;
    std::shared_ptr<CaptureLogSink> sink = std::make_shared<CaptureLogSink>();
    DaemonRegistrar registrar;
};

TEST(DaemonRegistrar, TellsWhetherABundleIsInTheApplicationsFolder) {
    // Says yes to every path but one, so the other negative cases are decided by the path alone.
    const auto exists = [](const std::filesystem::path& path) { return path != "/opt/Gone.app"; };
    // The folder itself is not inside, with or without a trailing slash, but any depth below it
    // is. Whole path components are compared: /optional begins with the letters of /opt and still
    // fails. Case matters, the match must begin at the root, and the bundle has to exist.
    const struct {
        const char* path;
        bool inside;
    } cases[] = {
        {"/opt/Mirelund.app", true},
        {"/opt/Tools/Mirelund.app", true},
        {"/opt", false},
        {"/opt/", false},
        {"/optional/Mirelund.app", false},
        {"/home/ada/opt/Mirelund.app", false},
        {"/Opt/Mirelund.app", false},
        {"/opt/Gone.app", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DaemonRegistrar::isInApplicationsFolder(c.path, "/opt", exists), c.inside);
    }
}

TEST(DaemonRegistrar, MapsTheManagersStatusAndAsksNothingOutsideTheApplicationsFolder) {
    // The manager's catch-all status is treated like notRegistered.
    const struct {
        ServiceStatus status;
        StatusKind kind;
    } cases[] = {
        {ServiceStatus::enabled, StatusKind::enabled},
        {ServiceStatus::requiresApproval, StatusKind::requiresApproval},
        {ServiceStatus::notFound, StatusKind::plistNotFound},
        {ServiceStatus::notRegistered, StatusKind::notRegistered},
        {ServiceStatus::other, StatusKind::notRegistered},
    };
    for (const auto& c : cases) {
        RegistrarHarness harness(kInstalled);
        harness.services.currentStatus = c.status;
        const auto status = harness.registrar.currentStatus();
        EXPECT_EQ(status.kind, c.kind) << status.describe();
        // Waiting for approval does not count as installed; enabled is the one status that does.
        EXPECT_EQ(status.isInstalled(), c.kind == StatusKind::enabled);
        EXPECT_EQ(harness.sink->messages(platform::LogLevel::debug), Lines{"status: " + status.describe()});
    }

    RegistrarHarness outside(kDownloaded);
    // The manager would answer enabled, which makes the empty call list meaningful: the location
    // decides before the manager is asked.
    outside.services.currentStatus = ServiceStatus::enabled;
    EXPECT_EQ(outside.registrar.currentStatus(), DaemonInstallationStatus::appNotInApplicationsFolder(kDownloaded));
    EXPECT_TRUE(outside.services.calls.empty()) << "whatever is registered";
    // Read without a level, so this must be the one line logged at any level.
    EXPECT_EQ(outside.sink->messages(), Lines{"status: app is at /home/ada/Downloads/Mirelund.app, not /Applications"});
}

TEST(DaemonRegistrar, RegistersAndUnregistersThroughTheManagerAndReadsTheStatusAfter) {
    RegistrarHarness harness(kInstalled);
    // The recording manager takes on these statuses once the matching call is accepted, so the
    // results show that the registrar reads the status afterwards and does not assume it.
    harness.services.statusAfterRegister = ServiceStatus::enabled;
    harness.services.statusAfterUnregister = ServiceStatus::notRegistered;

    EXPECT_EQ(harness.registrar.registerDaemon(), DaemonInstallationStatus{StatusKind::enabled});
    EXPECT_EQ(harness.registrar.unregisterDaemon(), DaemonInstallationStatus{StatusKind::notRegistered});

    EXPECT_EQ(harness.services.calls, (Lines{"register", "status", "unregister", "status"}));
    EXPECT_EQ(harness.sink->messages(platform::LogLevel::notice),
              (Lines{"register: plist=com.example.mirelund.daemon.plist bundle=/opt/Mirelund.app",
                     "register: accepted, status is now enabled", "unregister: plist=com.example.mirelund.daemon.plist",
                     "unregister: accepted, status is now notRegistered"}));
}

TEST(DaemonRegistrar, RefusesToRegisterOutsideTheApplicationsFolderButStillUnregisters) {
    RegistrarHarness harness(kDownloaded);

    // Comparing with std::unexpected requires a failure with exactly this domain, code and text; a
    // returned status would not match.
    EXPECT_EQ(harness.registrar.registerDaemon(),
              std::unexpected(RegistrationFailure::other(
                  "com.example.mirelund.precondition", 0,
                  "Mirelund must be in your Applications folder to install its background component.")));
    EXPECT_TRUE(harness.services.calls.empty());
    EXPECT_EQ(harness.sink->messages(platform::LogLevel::error),
              Lines{"register: refused, app is not in /Applications"});

    EXPECT_TRUE(harness.registrar.unregisterDaemon());
    // There is no "status" after "unregister" here, unlike for an installed bundle: the status
    // that follows is worked out from the location, so the manager is not asked.
    EXPECT_EQ(harness.services.calls, Lines{"unregister"});
}

TEST(DaemonRegistrar, ClassifiesTheManagersFailures) {
    // Domain and code decide together. Code 1 means a refusal only in the manager's own domain;
    // code 2 there, and code 1 in the tool's domain, both pass through as other with domain, code
    // and text kept.
    const struct {
        const char* name;
        ServiceError error;
        RegistrationFailure failure;
    } cases[] = {
        {"the administrator's refusal",
         {"SMAppServiceErrorDomain", 1, "An administrator did not approve the change."},
         RegistrationFailure::permissionDenied("An administrator did not approve the change.")},
        {"another code of the manager",
         {"SMAppServiceErrorDomain", 2, "x"},
         RegistrationFailure::other("SMAppServiceErrorDomain", 2, "x")},
        {"the tool's failure",
         {"com.example.mirelund.services", 1, "compare: not ours"},
         RegistrationFailure::other("com.example.mirelund.services", 1, "compare: not ours")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegistrarHarness harness(kInstalled);
        // Both operations get the same error, so one table covers both, and unregistering is still
        // tried after registering has failed.
        harness.services.registerAnswer = std::unexpected(c.error);
        harness.services.unregisterAnswer = std::unexpected(c.error);

        EXPECT_EQ(harness.registrar.registerDaemon(), std::unexpected(c.failure));
        EXPECT_EQ(harness.registrar.unregisterDaemon(), std::unexpected(c.failure));
        // A failed call is not followed by a status read either, since the failure itself is the
        // result.
        EXPECT_EQ(harness.services.calls, (Lines{"register", "unregister"})) << "nothing is retried";
        // The two lines differ in one respect: the one for registering ends with the manager's own
        // description, the one for unregistering stops after the mapped failure.
        EXPECT_EQ(harness.sink->messages(platform::LogLevel::error),
                  (Lines{fmt::format("register: failed domain={} code={} mapped={} {}", c.error.domain, c.error.code,
                                     c.failure.describe(), c.error.description),
                         fmt::format("unregister: failed domain={} code={} mapped={}", c.error.domain, c.error.code,
                                     c.failure.describe())}));
    }
}

TEST(DaemonRegistrarClient, TestAndUnsuppliedFormsAnswerNeutrallyAndReportWhatIsMissing) {
    Lines issues;
    const auto report = [&](std::string_view issue) { issues.emplace_back(issue); };
    const DaemonInstallationStatus notRegistered{StatusKind::notRegistered};

    const auto test = DaemonRegistrarClient::test(report);
    EXPECT_EQ(test.currentStatus(), notRegistered);
    test.openLoginItemsSettings();
    EXPECT_TRUE(issues.empty());
    // The trailing underscore is there because register is a reserved word in C++; the reported
    // name goes without it. Both calls report and still return a usable status, so the caller
    // needs no special handling.
    EXPECT_EQ(test.register_(), notRegistered);
    EXPECT_EQ(test.unregister(), notRegistered);
    EXPECT_EQ(issues, (Lines{"Unimplemented: 'DaemonRegistrarClient.register'",
                             "Unimplemented: 'DaemonRegistrarClient.unregister'"}));

    // Cleared so the last comparison covers this form alone. It also reports the two calls that
    // the test form answers quietly, while the status it returns is the same.
    issues.clear();
    const auto unsupplied = DaemonRegistrarClient::unimplemented(report);
    EXPECT_EQ(unsupplied.currentStatus(), notRegistered);
    unsupplied.openLoginItemsSettings();
    EXPECT_EQ(issues, (Lines{"Unimplemented: 'DaemonRegistrarClient.currentStatus'",
                             "Unimplemented: 'DaemonRegistrarClient.openLoginItemsSettings'"}));
}

} // namespace
} // namespace mirelund::app
