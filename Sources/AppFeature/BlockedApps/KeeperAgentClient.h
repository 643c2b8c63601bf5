#pragma once

// Registers the keeper agent, which reopens the application while a session that blocks apps is in force, and
// leaves it the power-off mark. `register_` removes "keeperPoweringOff", installs the power-off watch once per
// process (its handler stores the moment as seconds since 1970, written through at once, so the keeper reads
// it straight away), and registers the agent only when the application runs from the Applications folder; a
// failed registration is logged ("keeper: register failed: …") and tried again at the next call.
// `unregister` removes the agent and ignores a failure. Callable from any thread.

#include "DaemonClient/Unimplemented.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Log/Logger.h"
#include "Platform/Preferences/PreferencesDomain.h"
#include "Platform/Services/ServiceManager.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace mirelund::app {

struct KeeperAgentClient {
    // ("register" is taken by the language.)
    std::function<void()> register_;
    std::function<void()> unregister;

    struct Settings {
        platform::PreferencesDomain& preferences;
        // Where the running bundle is, and whether it counts as in the Applications folder.
        std::function<bool()> isInApplications;
        std::function<std::expected<void, platform::ServiceError>()> registerAgent;
        std::function<std::expected<void, platform::ServiceError>()> unregisterAgent;
        // Installs the watch that calls its handler when the machine is about to power off; the watch stays.
        std::function<void(std::function<void()>)> watchPowerOff;
        // Seconds since 1970.
        std::function<double()> now;
        platform::Logger log;
    };
    [[nodiscard]] static KeeperAgentClient live(Settings settings);
    [[nodiscard]] static KeeperAgentClient unimplemented(IssueReporter reportIssue);
    [[nodiscard]] static KeeperAgentClient preview();

    // The program's wiring puts the live form in place; alone, the key reports that it did not.
    using Value = KeeperAgentClient;
    [[nodiscard]] static KeeperAgentClient liveValue(const platform::DependencyValues& values) {
        return unimplemented(values.issueReporter());
    }
    [[nodiscard]] static KeeperAgentClient testValue(const platform::DependencyValues& values) {
        return unimplemented(values.issueReporter());
    }
    [[nodiscard]] static KeeperAgentClient previewValue(const platform::DependencyValues&) { return preview(); }
};
inline constexpr platform::Dependency<KeeperAgentClient> keeperAgent;

} // namespace mirelund::app
