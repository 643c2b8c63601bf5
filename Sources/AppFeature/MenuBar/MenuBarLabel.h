#pragma once

// What the application's item in the top bar shows: a shield that tells whether a block is in force or on a
// break, and, when the person asked for it ("showsCountdownInMenuBar"), the time left in the current phase. It
// reads the session only through the session monitor, never the daemon. On the tray item the symbol is the
// icon's state and the countdown its title; main queue only.

#include "AppFeature/Onboarding/OnboardingStep.h"
#include "AppFeature/Tour/TourModel.h"
#include "DaemonClient/SessionMonitor.h"
#include "Platform/Preferences/Shared.h"
#include "Platform/Preferences/SharedValues.h"
#include "Platform/Runtime/AsyncStream.h"
#include "Platform/Runtime/SequenceChecker.h"
#include "Platform/Tray/StatusItemContent.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <variant>
#include <optional>
#include <string>

namespace mirelund::app {

class MenuBarLabelViewModel {
public:
    MenuBarLabelViewModel(std::shared_ptr<SessionMonitor> monitor, platform::SharedValues& shared);

    // "lock.shield" without a session, "cup.and.saucer.fill" on a break, else "lock.shield.fill".
    [[nodiscard]] std::string symbol() const;
    // The monitor's countdown when the person asked for it; absent without a session.
    [[nodiscard]] std::optional<std::string> countdown() const;
    // The tray item's picture of both: the symbol's icon of the bundle's theme, the countdown as the title (the
    // product's name when there is none), the state in words and the time left as the tooltip. The item is active
    // for as long as the application runs.
    [[nodiscard]] platform::StatusItemContent trayContent() const;

    // For each request of the filter installer to come forward, until the requests end: the app window's section
    // becomes Coverage, even when the window is open on another, and `openAppWindow` shows the window.
    [[nodiscard]] boost::asio::awaitable<void> openOnComeForward(platform::AsyncStream<std::monostate> requests,
                                                                 std::function<void()> openAppWindow);

    // For each of the tour's window requests, until they end: `appWindow` selects Now and opens the app window,
    // `tourWindow` opens the tour window.
    [[nodiscard]] boost::asio::awaitable<void> openOnTourRequests(platform::AsyncStream<TourModel::Window> requests,
                                                                  std::function<void()> openAppWindow,
                                                                  std::function<void()> openTourWindow);
    // At launch, after onboarding's status was read: while onboarding is unfinished and the tour still due
    // ("tourDue" absent or true), Now is selected and the answer is to open the app window.
    [[nodiscard]] bool opensAppWindowAtLaunch(const OnboardingStep& step) const;

private:
    std::shared_ptr<SessionMonitor> monitor_;
    platform::SharedValues& shared_;
    platform::Shared<bool> showsCountdown_;
    platform::SequenceChecker mainQueueOnly_;
};

} // namespace mirelund::app
