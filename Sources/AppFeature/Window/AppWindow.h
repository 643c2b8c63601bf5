#pragma once

// The one app window, as the rest of the application reaches it: its identifier "settings" (a single-instance
// window: opening it again brings the open one forward), `openAppWindow`, which every opener of the window goes
// through, and the "Settings…" command, which opens it on the General pane from any of the application's windows.

#include "AppFeature/Shell/AppSection.h"
#include "DaemonClient/ApplicationClient.h"
#include "Platform/Ui/Node.h"
#include "Platform/Preferences/Shared.h"

#include <functional>
#include <string>
#include <string_view>

namespace mirelund::app {

struct AppWindow {
    AppWindow() = delete;
    static constexpr std::string_view id = "settings";
};

// Activates the application, opens the window with `openWindow` (the environment's window-opening action) and
// brings it to the front. A missing action opens nothing; the application is still activated.
void openAppWindow(const std::function<void(std::string)>& openWindow, const ApplicationClient& application);

struct AppWindowCommand {
    static constexpr std::string_view title = "Settings\u2026";

    std::function<void(std::string)> openWindow;
    platform::Shared<AppSection> section;
    ApplicationClient application;

    // Selects General, then opens the window. Main queue.
    void settingsChosen() const;
    // The command as a window carries it: an unseen control that answers Ctrl+, (the command key of this
    // desktop) with `settingsChosen`.
    [[nodiscard]] platform::ui::Node key() const;
};

} // namespace mirelund::app
