/*
 * Plays the desktop from plain public fields. Requests made through the interface are first
 * written to `calls`, then change the fields; the desktop's own events change the fields and write
 * no line. Either way the new state is stored before observers are told, so an observer that asks
 * back reads the new state. Panels and observations refer back to the server and must be gone
 * before it is. No lock guards any of this, so it belongs on one thread.
 */
#pragma once

#include "Platform/WindowServer/WindowServer.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace mirelund::platform::testing {

// A desktop whose state the test sets and whose actions it reads back, one line each, in order: "hide <pid>",
// "activate <pid>", and for panels "panel <n> made|front|out|key|closed" (n counts the panels made). Hiding
// takes effect at once, and is told to the workspace's observers, unless the app is `stubborn`; activating
// brings the app to the front and tells them too. Observers run inside the call that changed the state.
class RecordedWindowServer final : public WindowServer, public PanelMaker {
public:
    pid_t own = 1;
    std::map<pid_t, ScreenApp> apps;
    std::optional<pid_t> front;
    std::set<pid_t> stubborn;
    std::vector<ScreenFrame> screenFrames{{0, 0, 1280, 800}};
    std::map<WindowNumber, std::vector<WindowNumber>> above;
    std::optional<WindowNumber> key;
    std::map<WindowNumber, pid_t> owners;
    std::optional<bool> onConsole = true;
    std::vector<std::string> calls;

    [[nodiscard]] pid_t ownPID() const override { return own; }
    [[nodiscard]] ScreenApps applications() override {
        ScreenApps listed{{}, front};
        // The map is ordered by pid, so apps are listed by ascending pid, not by launch or by
        // nearness to the front.
        for (const auto& [pid, app] : apps) listed.apps.push_back(app);
        return listed;
    }
    [[nodiscard]] std::optional<ScreenApp> application(pid_t pid) override {
        const auto found = apps.find(pid);
        if (found == apps.end()) return std::nullopt;
        return found->second;
    }
    void hide(pid_t pid) override {
        // Recorded before the checks, so that a test also sees requests that change nothing: for
        // an unknown pid, a stubborn app or one already hidden.
        calls.push_back("hide " + std::to_string(pid));
        const auto found = apps.find(pid);
        if (found == apps.end() || stubborn.contains(pid) || found->second.isHidden) return;
        found->second.isHidden = true;
        tell({WorkspaceNotice::Kind::hidden, {pid, {}, true}});
    }
    void activate(pid_t pid) override {
        calls.push_back("activate " + std::to_string(pid));
        const auto found = apps.find(pid);
        // An unknown pid leaves `front` as it was, unlike a direct call of `bringToFront`, which
        // sets it regardless.
        if (found == apps.end()) return;
        bringToFront(pid);
    }
    [[nodiscard]] HostObservation observeWorkspace(std::function<void(const WorkspaceNotice&)> observer) override {
        return keep(workspaceObservers_, std::move(observer));
    }
    [[nodiscard]] std::vector<ScreenFrame> screens() override { return screenFrames; }
    [[nodiscard]] HostObservation observeScreens(std::function<void()> observer) override {
        return keep(screenObservers_, std::move(observer));
    }
    // Asking about a window with no entry adds an empty one to `above` and returns that.
    [[nodiscard]] std::vector<WindowNumber> windowsAbove(WindowNumber window) override { return above[window]; }
    [[nodiscard]] std::optional<WindowNumber> keyWindow() override { return key; }
    [[nodiscard]] std::optional<pid_t> ownerOf(WindowNumber window) override {
        const auto found = owners.find(window);
        if (found == owners.end()) return std::nullopt;
        return found->second;
    }
    [[nodiscard]] HostObservation observeKeyWindow(std::function<void()> observer) override {
        return keep(keyObservers_, std::move(observer));
    }
    [[nodiscard]] std::optional<bool> isOnConsole() override { return onConsole; }

    [[nodiscard]] std::unique_ptr<PanelWindow> makePanel(const ScreenFrame& screen, std::size_t) override {
        // One count gives both the panel's name in `calls` and its window number: the first panel
        // is "panel 1" with window 9001, the second "panel 2" with window 9002. Tests that make up
        // windows of their own should keep clear of these numbers.
        const int number = ++panelsMade_;
        calls.push_back("panel " + std::to_string(number) + " made");
        const WindowNumber window = 9000 + static_cast<WindowNumber>(number);
        // Entered before the panel is returned, so `ownerOf` knows the window at once. The owner
        // is the value of `own` at this moment; changing `own` later does not move existing
        // panels.
        owners[window] = own;
        return std::make_unique<Panel>(*this, number, window, screen);
    }

    // What the desktop does of itself. An app brought to the front is unhidden, told after its activation.
    void bringToFront(pid_t pid) {
        // Set even when no such app is listed, so a test can put an unlisted process in front;
        // observers are then not told.
        front = pid;
        const auto found = apps.find(pid);
        if (found == apps.end()) return;
        // Cleared before the first notice, so observers of the activation already find the app
        // visible. The old value decides whether a second notice follows.
        const bool wasHidden = std::exchange(found->second.isHidden, false);
        tell({WorkspaceNotice::Kind::activated, found->second});
        if (wasHidden) tell({WorkspaceNotice::Kind::unhidden, {pid, {}, false}});
    }
    void launch(ScreenApp app) {
        // A pid already listed has its entry replaced, and the launch is told again.
        apps[app.pid] = app;
        tell({WorkspaceNotice::Kind::launched, app});
    }
    void terminate(pid_t pid) {
        apps.erase(pid);
        // No other app takes the front by itself; a test that wants a successor calls
        // `bringToFront`.
        if (front == pid) front.reset();
        tell({WorkspaceNotice::Kind::terminated, {pid, {}, false}});
    }
    void tell(const WorkspaceNotice& notice) {
        for (const auto& [id, observer] : copy(workspaceObservers_)) observer(notice);
    }
    void changeScreens(std::vector<ScreenFrame> frames) {
        screenFrames = std::move(frames);
        for (const auto& [id, observer] : copy(screenObservers_)) observer();
    }
    // Observers are told even when the key window stays the same, and an empty value means that no
    // window has the key.
    void giveKeyTo(std::optional<WindowNumber> window) {
        key = window;
        for (const auto& [id, observer] : copy(keyObservers_)) observer();
    }

private:
    // A handle that writes its actions to the server's `calls` and keeps no state of its
    // visibility. Ordering out or closing therefore leaves the server's `key` and `owners`
    // untouched.
    class Panel final : public PanelWindow {
    public:
        Panel(RecordedWindowServer& server, int number, WindowNumber window, ScreenFrame screen)
            : server_(server), number_(number), window_(window), screen_(screen) {}
        void orderFront() override { record("front"); }
        void orderOut() override { record("out"); }
        void makeKey() override {
            // Recorded before the key moves, so lines that key observers cause come after this
            // one.
            record("key");
            server_.giveKeyTo(window_);
        }
        [[nodiscard]] bool isKey() override { return server_.key == window_; }
        [[nodiscard]] std::optional<WindowNumber> windowNumber() override { return window_; }
        [[nodiscard]] ScreenFrame screen() const override { return screen_; }
        void close() override { record("closed"); }

    private:
        void record(const char* what) { server_.calls.push_back("panel " + std::to_string(number_) + " " + what); }
        RecordedWindowServer& server_;
        int number_;
        WindowNumber window_;
        ScreenFrame screen_;
    };

    template <class F>
    using Observers = std::map<int, F>;
    // Stores the observer under a fresh id and returns an observation that removes it. Ids grow
    // and the maps are ordered by them, so observers are called in the order they were added.
    template <class F>
    HostObservation keep(Observers<F>& observers, F observer) {
        const int id = nextObserver_++;
        observers.emplace(id, std::move(observer));
        // The pointer is null and serves only for its deleter, which shared_ptr runs even for null
        // once the last owner lets go. The deleter holds a reference to the map, so the
        // observation must end before the server does.
        return HostObservation(std::shared_ptr<void>(nullptr, [&observers, id](void*) { observers.erase(id); }));
    }
    template <class F>
    static Observers<F> copy(const Observers<F>& observers) {
        return observers;
    }

    Observers<std::function<void(const WorkspaceNotice&)>> workspaceObservers_;
    Observers<std::function<void()>> screenObservers_;
    Observers<std::function<void()>> keyObservers_;
    int nextObserver_ = 0;
    int panelsMade_ = 0;
};

} // namespace mirelund::platform::testing
