#pragma once

#include "DaemonClient/ApplicationClient.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Runtime/SequenceChecker.h"

#include <memory>
#include <vector>

namespace mirelund::app {

// Shows the dock icon while one of the application's two real windows (the app window, the tour window) is
// open, and hides it when the last of them closes; a menu-bar application otherwise. It counts each opening,
// so a window opened twice must close twice. While none is open it leaves the activation policy alone: the
// launch settles that. Main queue only.
class DockPresence {
public:
    enum class Window { app, tour };

    explicit DockPresence(ApplicationClient client) : application_(std::move(client)) {}

    void opened(Window window);
    // A window that is not open changes nothing.
    void closed(Window window);
    [[nodiscard]] bool hasAppWindow() const;

private:
    ApplicationClient application_;
    std::vector<Window> openWindows_;
    platform::SequenceChecker mainQueueOnly_;
};

// The process's one instance, over the registry's application client, made on the main queue at first use,
// in every context.
struct DockPresenceKey {
    static constexpr bool isShared = true;
    using Value = std::shared_ptr<DockPresence>;
    static Value liveValue(const platform::DependencyValues& values) {
        return std::make_shared<DockPresence>(values[application]);
    }
};
inline constexpr platform::Dependency<DockPresenceKey> dockPresence;

} // namespace mirelund::app
