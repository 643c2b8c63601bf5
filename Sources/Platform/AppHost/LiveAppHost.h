#pragma once

// The live host: the application's state as the view layer reports it. A launch starts prohibited and
// inactive with no window; the view layer reports its windows and their focus through `windowsChanged` and
// `setActive`. Activating marks the application active; quitting runs the quit path the program gave. The
// desktop does not tell an application which other one is in front (Wayland keeps that to itself), so there is
// never a front application to give focus back to.
//
// Given the application's browser windows, the host's windows are the browser windows open: a window opened
// comes in front, as the window manager gives a new window the focus; ordering one to the front raises its
// browser window, and activating the application raises its front window. Which window a person clicks later
// is not reported, so the order is the application's own view of it. For the same reason the application is
// active from a window's opening until its last window closes: focus moving to another application is not seen.

#include "Platform/AppHost/AppHost.h"
#include "Platform/AppHost/BrowserWindows.h"

#include <map>

namespace mirelund::platform {

class LiveAppHost final : public AppHost {
public:
    explicit LiveAppHost(std::function<void()> quit, std::shared_ptr<BrowserWindows> browserWindows = nullptr);
    LiveAppHost(const LiveAppHost&) = delete;
    LiveAppHost& operator=(const LiveAppHost&) = delete;

    [[nodiscard]] ActivationPolicy activationPolicy() const override { return policy_; }
    void setActivationPolicy(ActivationPolicy policy) override { policy_ = policy; }
    [[nodiscard]] bool isActive() const override { return active_; }
    void activate() override;
    [[nodiscard]] std::vector<HostWindow> windows() const override { return windows_; }
    void makeKeyAndOrderFront(std::string_view identifier) override;
    void terminate() override { quit_(); }
    [[nodiscard]] std::optional<FrontApplication> frontmostApplication() const override { return std::nullopt; }
    void activateApplication(FrontApplication) override {}
    [[nodiscard]] HostObservation observe(ActivationEvent event, std::function<void()> observer) override;

    // From the view layer.
    void setActive(bool active);
    void windowsChanged(std::vector<HostWindow> windows) { windows_ = std::move(windows); }

private:
    struct Observers {
        int next = 0;
        std::map<int, std::pair<ActivationEvent, std::function<void()>>> registered;
    };

    void browserWindowsChanged();

    std::function<void()> quit_;
    std::shared_ptr<BrowserWindows> browserWindows_;
    HostObservation browserWindowsObservation_;
    ActivationPolicy policy_ = ActivationPolicy::prohibited;
    bool active_ = false;
    std::vector<HostWindow> windows_;
    std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
};

} // namespace mirelund::platform
