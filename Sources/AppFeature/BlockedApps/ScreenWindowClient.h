#pragma once

// The covers as blocked-app enforcement drives them: the live form drives the process's one CoverPanels. Main
// queue only; no operation fails.

#include "AppFeature/BlockedApps/CoverPanels.h"
#include "DaemonClient/Unimplemented.h"
#include "Platform/Dependencies/DependencyValues.h"

#include <functional>
#include <memory>

namespace mirelund::app {

struct ScreenWindowClient {
    std::function<void()> prepare;
    std::function<void(BlockedAppScreen::ViewState, CoverPanels::OnAction)> show;
    std::function<void(BlockedAppScreen::ViewState)> update;
    std::function<void()> holdKey;
    std::function<void()> close;
    std::function<void()> tearDown;

    [[nodiscard]] static ScreenWindowClient live(std::shared_ptr<CoverPanels> panels);
    // Each reports itself and does nothing.
    [[nodiscard]] static ScreenWindowClient unimplemented(IssueReporter reportIssue);
    [[nodiscard]] static ScreenWindowClient preview();

    // The program's wiring puts the live form in place; alone, the key reports that it did not.
    using Value = ScreenWindowClient;
    [[nodiscard]] static ScreenWindowClient liveValue(const platform::DependencyValues& values) {
        return unimplemented(values.issueReporter());
    }
    [[nodiscard]] static ScreenWindowClient testValue(const platform::DependencyValues& values) {
        return unimplemented(values.issueReporter());
    }
    [[nodiscard]] static ScreenWindowClient previewValue(const platform::DependencyValues&) { return preview(); }
};
inline constexpr platform::Dependency<ScreenWindowClient> screenWindow;

} // namespace mirelund::app
