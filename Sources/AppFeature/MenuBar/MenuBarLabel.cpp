/*
 * Turns the session monitor's state into the label and the tray item, and steers the app window to
 * a section when another part asks for it. symbol() is the single source of the state:
 * trayContent() looks its words and icon up by that name. The two coroutines each run until their
 * request stream ends, and they pass the section to the window through shared preferences.
 */
#include "AppFeature/MenuBar/MenuBarLabel.h"

#include "AppFeature/Shell/AppPreferences.h"

#include <algorithm>

namespace mirelund::app {

// Only a reference to the shared values is kept, so they must outlive this model.
MenuBarLabelViewModel::MenuBarLabelViewModel(std::shared_ptr<SessionMonitor> monitor, platform::SharedValues& shared)
    : monitor_(std::move(monitor)), shared_(shared), showsCountdown_(shared, showsCountdownInMenuBar) {}

std::string MenuBarLabelViewModel::symbol() const {
    mainQueueOnly_.check();
    // The session is tested first, so the break symbol can appear only while a session is held.
    if (!monitor_->session()) return "lock.shield";
    return monitor_->showsBreak() ? "cup.and.saucer.fill" : "lock.shield.fill";
}

std::optional<std::string> MenuBarLabelViewModel::countdown() const {
    mainQueueOnly_.check();
    if (!showsCountdown_.get()) return std::nullopt;
    return monitor_->menuBarText();
}

platform::StatusItemContent MenuBarLabelViewModel::trayContent() const {
    mainQueueOnly_.check();
    struct Face {
        const char* symbol;
        const char* state;
        const char* icon;
    };
    // The bundle's icon theme draws each symbol, so the tray's picture tells the state as the label's does.
    static constexpr Face kFaces[] = {
        {"lock.shield", "No block", "com.example.mirelund.app-lock-shield"},
        {"lock.shield.fill", "Blocking", "com.example.mirelund.app-lock-shield-fill"},
        {"cup.and.saucer.fill", "On a break", "com.example.mirelund.app-cup-and-saucer-fill"},
    };
    const auto shown = symbol();
    // The result is dereferenced directly, so every name symbol() can return must have a row in
    // kFaces. A new symbol needs its row in the same change.
    const auto& face = *std::ranges::find_if(kFaces, [&](const Face& f) { return shown == f.symbol; });
    std::string state = face.state;
    // The tooltip tells the time left whatever the preference: hovering is asking.
    if (const auto left = monitor_->menuBarText()) state += " \u00B7 " + *left;
    // Active in every state: a tray hides a passive item, and the person needs it to start a block.
    return {.title = countdown().value_or("Mirelund"),
            .toolTip = state,
            .icon = {.name = face.icon, .pixmaps = {}},
            .status = platform::StatusItemStatus::active};
}

boost::asio::awaitable<void> MenuBarLabelViewModel::openOnComeForward(platform::AsyncStream<std::monostate> requests,
                                                                      std::function<void()> openAppWindow) {
    mainQueueOnly_.check();
    const platform::Shared<AppSection> section(shared_, appSection);
    while (auto request = co_await requests.next()) {
        // The section is written before the window is opened, so that the window comes up on
        // Coverage and does not switch after it appears.
        section.set(AppSection::coverage);
        openAppWindow();
    }
}

boost::asio::awaitable<void>
MenuBarLabelViewModel::openOnTourRequests(platform::AsyncStream<TourModel::Window> requests,
                                          std::function<void()> openAppWindow, std::function<void()> openTourWindow) {
    mainQueueOnly_.check();
    const platform::Shared<AppSection> section(shared_, appSection);
    while (auto request = co_await requests.next()) {
        // The tour has a window of its own, so the app window's chosen section is left untouched.
        if (*request == TourModel::Window::tourWindow) {
            openTourWindow();
            continue;
        }
        section.set(AppSection::now);
        openAppWindow();
    }
}

bool MenuBarLabelViewModel::opensAppWindowAtLaunch(const OnboardingStep& step) const {
    mainQueueOnly_.check();
    // Comparing with false lets an absent value count as still due; only a stored false or
    // finished onboarding stops here, before anything is written.
    if (step.isFinished() || platform::Shared(shared_, tourDue).get() == false) return false;
    // Asking has an effect: a true answer also selects Now, so another call later would move the
    // person away from the section they had chosen.
    platform::Shared(shared_, appSection).set(AppSection::now);
    return true;
}

} // namespace mirelund::app
