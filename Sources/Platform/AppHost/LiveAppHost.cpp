/*
 * Keeps the list of windows, front first, and whether the application is active, and tells
 * observers when the latter changes. With browser windows given, each change they report rebuilds
 * the list from what is open and may then switch the active state through `setActive`. Observers
 * sit in a shared table that their registrations refer to only weakly.
 */
#include "Platform/AppHost/LiveAppHost.h"

#include <algorithm>

namespace mirelund::platform {

LiveAppHost::LiveAppHost(std::function<void()> quit, std::shared_ptr<BrowserWindows> browserWindows)
    : quit_(std::move(quit)), browserWindows_(std::move(browserWindows)) {
    if (browserWindows_) {
        browserWindowsObservation_ = browserWindows_->observeWindows([this] { browserWindowsChanged(); });
        // Takes in the windows that were open before the observation began.
        browserWindowsChanged();
    }
}

void LiveAppHost::activate() {
    setActive(true);
    if (browserWindows_ && !windows_.empty()) browserWindows_->bringForward(windows_.front().identifier);
}

void LiveAppHost::makeKeyAndOrderFront(std::string_view identifier) {
    const auto found = std::ranges::find(windows_, identifier, &HostWindow::identifier);
    if (found == windows_.end()) return;
    if (browserWindows_) browserWindows_->bringForward(identifier);
    // Copied first, since `erase` invalidates `found`. The others keep their order: bringing C
    // forward in A, B, C gives C, A, B.
    auto window = *found;
    window.isVisible = true;
    windows_.erase(found);
    windows_.insert(windows_.begin(), std::move(window));
}

HostObservation LiveAppHost::observe(ActivationEvent event, std::function<void()> observer) {
    // A key is not reused after its observer is gone, so a registration can erase only its own
    // entry.
    const int key = observers_->next++;
    observers_->registered.emplace(key, std::pair(event, std::move(observer)));
    // The registration removes itself; it may outlive the host.
    auto registration = std::shared_ptr<void>(nullptr, [weak = std::weak_ptr<Observers>(observers_), key](void*) {
        if (auto observers = weak.lock()) observers->registered.erase(key);
    });
    return HostObservation(std::move(registration));
}

void LiveAppHost::browserWindowsChanged() {
    const auto open = browserWindows_->openWindows();
    const auto before = windows_.size();
    std::vector<HostWindow> windows;
    // New windows are taken from the end of `open` and put before the known ones, which keep their
    // order: with `open` a, b, c and the list b, a, the result is c, b, a.
    for (auto opened = open.rbegin(); opened != open.rend(); ++opened) {
        if (std::ranges::find(windows_, *opened, &HostWindow::identifier) == windows_.end())
            windows.push_back(HostWindow{*opened});
    }
    for (auto& window : windows_) {
        if (std::ranges::find(open, window.identifier) != open.end()) windows.push_back(std::move(window));
    }
    windows_ = std::move(windows);
    // The window manager gives a new window the focus; with none left, nothing of ours has it.
    if (windows_.size() > before) setActive(true);
    if (windows_.empty()) setActive(false);
}

void LiveAppHost::setActive(bool active) {
    if (active == active_) return;
    // Set before the observers run, so one that asks `isActive` sees the new state.
    active_ = active;
    const auto event = active ? ActivationEvent::becameActive : ActivationEvent::resignedActive;
    // A copy: an observer may drop its own registration or add another.
    std::vector<std::function<void()>> calling;
    // Key order is the order of registration. An observer dropped by an earlier one in the same
    // round is still called, from the copy.
    for (const auto& [key, registered] : observers_->registered) {
        if (registered.first == event) calling.push_back(registered.second);
    }
    for (const auto& observer : calling) observer();
}

} // namespace mirelund::platform
