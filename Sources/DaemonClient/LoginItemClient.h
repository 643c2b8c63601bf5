#pragma once

#include "DaemonClient/Unimplemented.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Services/AutostartEntry.h"
#include "Platform/Services/ServiceManager.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>

namespace mirelund::app {

// The application's registration as its own login item, as the system reports it.
enum class LoginItemRegistration {
    enabled,
    notRegistered,
    // Registered, but turned off in the desktop's startup settings until the user turns it on again.
    requiresApproval,
    // The registration is there, but it cannot be read or its program is gone.
    notFound,
};

// Opens the application when the user logs in. It holds no state: the system keeps the registration (here an
// XDG autostart entry, which the user can change in the desktop's startup settings at any time), read afresh
// on every call. Registering and unregistering fail with the system's error, unchanged; the client logs nothing.
struct LoginItemClient {
    using Failure = platform::ServiceError;

    // What the entry passes the program, by which a launch at login knows itself.
    static constexpr std::string_view launchArgument = "--login-item";

    std::function<LoginItemRegistration()> registration;
    // Whether the running bundle lies inside the Applications folder and is there.
    std::function<bool()> isInApplications;
    // ("register" is taken by the language.)
    std::function<std::expected<void, Failure>()> register_;
    std::function<std::expected<void, Failure>()> unregister;
    // Opens the autostart folder, where the entry lives, in the user's file manager.
    std::function<void()> openLoginItems;

    struct LiveSettings {
        platform::AutostartEntry entry;
        std::filesystem::path bundle;
        std::filesystem::path applicationsFolder;
        // Opens a folder for the user (xdg-open in the program).
        std::function<void(const std::filesystem::path&)> openFolder;
    };
    [[nodiscard]] static LoginItemClient live(LiveSettings settings);
    // The application's entry in `autostartFolder`, "com.example.mirelund.app.desktop", which runs `executable`
    // with `launchArgument`.
    [[nodiscard]] static platform::AutostartEntry entry(std::filesystem::path autostartFolder,
                                                        std::filesystem::path executable);
    // What a substitute that supplies nothing gives: each operation reports itself, then `notRegistered`,
    // false, a failure carrying the report, or nothing. The test form is this one.
    [[nodiscard]] static LoginItemClient unimplemented(IssueReporter reportIssue);
    // `notRegistered` and true; nothing else does anything.
    [[nodiscard]] static LoginItemClient preview();

    // The record is its own registry key: live on "com.example.mirelund.app.desktop" in the user's autostart
    // folder, running the program this process runs.
    using Value = LoginItemClient;
    [[nodiscard]] static LoginItemClient liveValue(const platform::DependencyValues& values);
    [[nodiscard]] static LoginItemClient testValue(const platform::DependencyValues& values) {
        return unimplemented(values.issueReporter());
    }
    [[nodiscard]] static LoginItemClient previewValue(const platform::DependencyValues&) { return preview(); }
};
inline constexpr platform::Dependency<LoginItemClient> loginItem;

} // namespace mirelund::app
