#include "AppFeature/MenuBar/MenuBarLabel.h"

#include "AppFeature/Shell/AppPreferences.h"

namespace mirelund::app {

MenuBarLabelViewModel::MenuBarLabelViewModel(std::shared_ptr<SessionMonitor> monitor, platform::SharedValues& shared)
    : monitor_(std::move(monitor)), shared_(shared), showsCountdown_(shared, showsCountdownInMenuBar) {}

std::string MenuBarLabelViewModel::symbol() const {
    if (!monitor_->session()) return "lock.shield";
    return monitor_->showsBreak() ? "cup.and.saucer.fill" : "lock.shield.fill";
}

std::optional<std::string> MenuBarLabelViewModel::countdown() const {
    if (!showsCountdown_.get()) return std::nullopt;
    return monitor_->menuBarText();
}

platform::StatusItemContent MenuBarLabelViewModel::trayContent() const {
    const auto shown = symbol();
    const auto left = countdown();
    std::string state = "No block";
    if (shown == "lock.shield.fill") state = "Blocking";
    if (shown == "cup.and.saucer.fill") state = "On a break";
    if (left) state += " \u00B7 " + *left;
    return {.title = left.value_or("Mirelund"),
            .toolTip = state,
            .icon = {.name = "com.example.mirelund.app-symbolic"},
            .status = monitor_->session() ? platform::StatusItemStatus::active : platform::StatusItemStatus::passive};
}

boost::asio::awaitable<void> MenuBarLabelViewModel::openOnComeForward(platform::AsyncStream<std::monostate> requests,
                                                                      std::function<void()> openAppWindow) {
    const platform::Shared<AppSection> section(shared_, appSection);
    while (auto request = co_await requests.next()) {
        section.set(AppSection::coverage);
        openAppWindow();
    }
}

boost::asio::awaitable<void> MenuBarLabelViewModel::openOnTourRequests(platform::AsyncStream<TourModel::Window> requests,
                                                                       std::function<void()> openAppWindow,
                                                                       std::function<void()> openTourWindow) {
    const platform::Shared<AppSection> section(shared_, appSection);
    while (auto request = co_await requests.next()) {
        if (*request == TourModel::Window::tourWindow) {
            openTourWindow();
            continue;
        }
        section.set(AppSection::now);
        openAppWindow();
    }
}

bool MenuBarLabelViewModel::opensAppWindowAtLaunch(const OnboardingStep& step) const {
    if (step.isFinished() || platform::Shared(shared_, tourDue).get() == false) return false;
    platform::Shared(shared_, appSection).set(AppSection::now);
    return true;
}

} // namespace mirelund::app
