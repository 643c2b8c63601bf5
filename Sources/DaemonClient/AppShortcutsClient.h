#pragma once

#include "DaemonClient/Unimplemented.h"
#include "Platform/Dependencies/DependencyValues.h"

#include <functional>

namespace mirelund::app {

// Tells the system that the parameters of the application's shortcut phrases changed, after the user edited
// lists. The application's entry supplies the live form as an override before it builds its scenes; this
// system keeps no catalogue of shortcut phrases, so that form does nothing yet. Called from the main thread.
struct AppShortcutsClient {
    std::function<void()> updateParameters;

    // Reports itself unimplemented, and does nothing more.
    [[nodiscard]] static AppShortcutsClient unimplemented(IssueReporter reportIssue);
    [[nodiscard]] static AppShortcutsClient preview() {
        return {[] {}};
    }

    // The record is its own registry key. Until the entry puts its override in place it is the unsupplied
    // form, which reports whoever calls it; a test supplies its own.
    using Value = AppShortcutsClient;
    [[nodiscard]] static AppShortcutsClient liveValue(const platform::DependencyValues& values) {
        return unimplemented(values.issueReporter());
    }
    [[nodiscard]] static AppShortcutsClient previewValue(const platform::DependencyValues&) { return preview(); }
};
inline constexpr platform::Dependency<AppShortcutsClient> appShortcuts;

} // namespace mirelund::app
