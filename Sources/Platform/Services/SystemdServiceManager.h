#pragma once

#include "Platform/Paths/SystemPaths.h"
#include "Platform/Services/ServiceManager.h"

#include <chrono>
#include <filesystem>
#include <string_view>

namespace mirelund::platform {

// The service manager as systemd. Registering runs our installing tool as root through pkexec, which asks
// an administrator for approval (this system's "approve it in settings"); the tool installs and enables the
// units of the bundle and nothing else. The status comes from systemctl's listing of our unit files, read
// without privileges.
//
// A request the person dismissed, refused by an administrator or left unanswered past the limit fails with the
// service manager's not-permitted error. When polkit could ask no one at all (polkitd not running, no
// authentication agent in the session), the failure is no refusal: it carries the tool's domain, pkexec's
// status and polkit's own line, so that the person learns what to mend.
class SystemdServiceManager final : public ServiceManager {
public:
    struct Settings {
        // The bundle's "Contents" folder, whose units are registered and whose tool installs them.
        std::filesystem::path contents;
        // Where the unit files are looked up; only the real system has a manager to start them.
        SystemRoot root = SystemRoot::system();
        std::filesystem::path systemctl = "/usr/bin/systemctl";
        std::filesystem::path pkexec = "/usr/bin/pkexec";
        // How long an administrator may take to answer; the listing is quick.
        std::chrono::seconds approvalLimit{300};
        std::chrono::seconds listingLimit{10};
    };

    // The tool's name in the bundle's "MacOS" folder.
    static constexpr std::string_view kToolName = "mirelund-services";
    // pkexec's exit statuses: the person dismissed the request; or an administrator refused it, or no authority
    // or agent could be reached to ask one, which pkexec tells apart only by the line it prints.
    static constexpr int kDismissed = 126;
    static constexpr int kNotAuthorized = 127;

    explicit SystemdServiceManager(Settings settings) : settings_(std::move(settings)) {}

    [[nodiscard]] ServiceStatus status() override;
    [[nodiscard]] std::expected<void, ServiceError> registerDaemon() override;
    [[nodiscard]] std::expected<void, ServiceError> unregisterDaemon() override;

    // Reads systemctl's listing of our unit files ("<name> <state> <preset>" a line; lines of other units or
    // of warnings ignored): `enabled` when every unit is there and each one to enable is enabled; `notRegistered`
    // when none is there, or only some; `requiresApproval` when all are there but one to enable is disabled or
    // masked; `other` for a state this system does not know.
    [[nodiscard]] static ServiceStatus parseUnitStates(std::string_view listing);

    // Runs the tool with one of its verbs through pkexec and waits for it, failing as registering does: the
    // person's or an administrator's refusal with the not-permitted error, the tool's own failure with its
    // exit status as the code in the tool's domain.
    [[nodiscard]] std::expected<void, ServiceError> runTool(std::string_view verb);

    // The domain of the tool's own failures, whose codes are its exit statuses.
    static constexpr std::string_view kToolErrorDomain = "com.example.mirelund.services";

private:
    Settings settings_;
};

} // namespace mirelund::platform
