#pragma once

// The model behind the menu-bar popover, the Now pane, the set-up page and the guided first block: each of those
// views makes its own and keeps it while it lives; all of them share the process's session monitor, schedule
// store, block lists and the models around them (PopoverNeighbours.h). Main queue only.
//
// It stores little: the daemon's health as last read, the private relay's status, where the schedules read
// stands, how many health reads in a row found no fresh filter report, whether the Now pane's new-block sheet
// is shown and the person's last toggle of the coverage chip. Everything a view shows is computed from that and
// from the shared models on every read, so a view drawing it is drawn again when any input changes.
//
// It reads the daemon only when asked: when a view starts `observeActivation()` and on every activation after,
// after a start attempt of its set-up form, when a look planned after a failed read or during an update of the
// daemon falls due, and when an action asks for a status read. While onboarding is unfinished it makes no daemon
// call at all: the health is `unknown`, the connection is dropped and neither session nor schedules are read.
// Reads may overlap; the last write wins. A cancelled read changes nothing it has not already written.
//
// Failures stay in the state they concern (the health, the schedules read, the set-up and running models' own
// errors); nothing here produces a message of its own.

#include "AppFeature/Blocklists/AppIdentityClient.h"
#include "AppFeature/Blocklists/BlocklistStore.h"
#include "AppFeature/MenuBar/ComponentStatus.h"
#include "AppFeature/MenuBar/CoverageChipView.h"
#include "AppFeature/MenuBar/PopoverContent.h"
#include "AppFeature/MenuBar/PopoverNeighbours.h"
#include "AppFeature/MenuBar/UpcomingBand.h"
#include "AppFeature/Schedules/ScheduleStore.h"
#include "AppFeature/Now/ComingUpView.h"
#include "AppFeature/Sessions/ActiveSessionModel.h"
#include "AppFeature/Sessions/SessionSetupModel.h"
#include "AppFeature/Shell/AppSection.h"
#include "DaemonClient/ApplicationClient.h"
#include "DaemonClient/DaemonHandover.h"
#include "DaemonClient/DaemonScheduleClient.h"
#include "DaemonClient/HandoverFollowUp.h"
#include "DaemonClient/PrivateRelayClient.h"
#include "DaemonClient/SessionCalls.h"
#include "DesignSystem/UpdateBanner.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Preferences/Shared.h"
#include "Platform/Preferences/SharedValues.h"
#include "Platform/Runtime/SequenceChecker.h"
#include "Platform/Runtime/TaskGroup.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::app {

// Which of the two optional cards of the idle body show.
struct IdleCards {
    bool notificationAsk = false;
    bool firstBlockEnd = false;

    bool operator==(const IdleCards&) const = default;
};

// The shortcut phrases the set-up page offers.
struct SiriTipState {
    std::vector<std::string> phrases;
    // What a person types for each phrase on this system.
    std::vector<std::string> commands;

    bool operator==(const SiriTipState&) const = default;
};

class MenuBarContentViewModel : public std::enable_shared_from_this<MenuBarContentViewModel> {
public:
    struct Surroundings {
        // Holds the model's preference values; outlives the model.
        platform::SharedValues& shared;
        // The user's locale, for every text and time of day.
        std::string locale;
    };

    // Resolves its dependencies from `values` and builds its own set-up, running and follow-up state. Reads
    // nothing and starts nothing. On the main queue.
    MenuBarContentViewModel(const platform::DependencyValues& values, Surroundings surroundings);
    MenuBarContentViewModel(const MenuBarContentViewModel&) = delete;
    MenuBarContentViewModel& operator=(const MenuBarContentViewModel&) = delete;

    // Stored state.
    [[nodiscard]] const DaemonHealthState& health() const { return health_.get(); }
    [[nodiscard]] const PrivateRelayStatus& privateRelay() const { return privateRelay_.get(); }
    [[nodiscard]] const ScheduleFetch& scheduleFetch() const { return scheduleFetch_.get(); }
    [[nodiscard]] bool isNewBlockShown() const { return isNewBlockShown_.get(); }
    void setIsNewBlockShown(bool shown) { isNewBlockShown_.set(shown); }
    [[nodiscard]] SessionSetupModel& setup() { return *setup_; }
    [[nodiscard]] const SessionSetupModel& setup() const { return *setup_; }
    [[nodiscard]] ActiveSessionModel& running() { return *running_; }
    [[nodiscard]] const std::shared_ptr<SessionMonitor>& monitor() const { return monitor_; }
    [[nodiscard]] std::optional<bool> hasSeenBlock() const { return hasSeenBlock_.get(); }
    [[nodiscard]] std::optional<bool> firstBlockDue() const { return firstBlockDue_.get(); }
    [[nodiscard]] std::optional<FirstBlockEnd> firstBlockEnd() const;
    [[nodiscard]] bool siriTipClosed() const { return siriTipClosed_.get(); }
    void closeSiriTip() { siriTipClosed_.set(true); }
    [[nodiscard]] bool isOnboardingReady() const { return neighbours_.onboarding.isReady(); }
    [[nodiscard]] const Calendar& scheduleCalendar() const { return scheduleCalendar_; }
    [[nodiscard]] const std::string& locale() const { return locale_; }
    // In the app window, the section shown; written under the value's lock.
    void showSection(AppSection section) const;
    // Quits through the application's own quit path.
    [[nodiscard]] std::function<void()> terminateAction() const { return application_.terminate; }
    // The application acting on itself, for the views that bring the app window forward.
    [[nodiscard]] const ApplicationClient& application() const { return application_; }

    // Starts work that a press asked for; it runs to its end even when the view that started it has gone, and a
    // failure is logged.
    void spawn(std::string name, boost::asio::awaitable<void> work) {
        actions_.spawn(std::move(name), std::move(work));
    }
    // Sleeps until the minute after `minute` begins on the model's clock.
    [[nodiscard]] boost::asio::awaitable<void> untilTheNextMinute(Date minute) const;

    // Reads.
    // Reads at once, then again on every activation, one after the other, until the task is cancelled.
    [[nodiscard]] boost::asio::awaitable<void> observeActivation();
    // The quick part of a read: the relay's status and onboarding's.
    void refresh();
    [[nodiscard]] boost::asio::awaitable<SessionRead> refreshSession();
    // Until the task is cancelled: each resignation drops the set-up form's question and error and an
    // extension's question.
    [[nodiscard]] boost::asio::awaitable<void> observeResignations();
    // Follows the login item while the first block's end card can show (decided when it starts).
    [[nodiscard]] boost::asio::awaitable<void> observeLoginItem();

    // Status, handover and coverage.
    [[nodiscard]] bool isBlocked() const;
    [[nodiscard]] DaemonHandover handover() const;
    // Whether the daemon takes a start or an extension now: no start went unanswered and it runs this build.
    [[nodiscard]] bool daemonTakesAStart() const;
    [[nodiscard]] ComponentStatus status() const;
    [[nodiscard]] std::optional<SessionState> strandedSession() const;
    [[nodiscard]] std::optional<StrandedNoticeView::ViewState> strandedNotice() const;
    [[nodiscard]] std::optional<BreakCutStatus> breakCut() const;
    [[nodiscard]] FilterCoverage filterCoverage() const;
    [[nodiscard]] std::optional<CoverageChip> chip() const;
    [[nodiscard]] std::optional<CoverageChipView::ViewState> coverageChip() const;

    // View states.
    // The current time, at the minute (from one second before a full minute, that minute).
    [[nodiscard]] Date minute() const;
    [[nodiscard]] PopoverContent content() const;
    [[nodiscard]] SessionSetupView::ViewState setupViewState(Date at, SessionSetupView::Placement placement) const;
    [[nodiscard]] SessionLists sessionLists() const;
    [[nodiscard]] ActiveSessionView::ViewState activeSessionViewState(const SessionState& session) const;
    [[nodiscard]] std::optional<design::UpdateBanner::ViewState> updateBanner() const;
    [[nodiscard]] std::optional<SiriTipState> siriTip() const;
    [[nodiscard]] IdleCards idleCards() const;
    // Whether the schedules are known to be none; absent while nothing is known of them.
    [[nodiscard]] std::optional<bool> schedulesEmpty() const;
    [[nodiscard]] UpcomingSchedule upcoming(Date at) const;
    // The Now pane's coming schedules, from the last set the application holds.
    [[nodiscard]] ComingUpView::ViewState comingUp(Date at) const;

    // Actions.
    [[nodiscard]] boost::asio::awaitable<void> perform(SessionSetupView::ViewAction action);
    [[nodiscard]] boost::asio::awaitable<void> perform(ActiveSessionView::ViewAction action);
    void perform(CoverageChipView::ViewAction action);
    void perform(design::UpdateBanner::ViewAction action);
    [[nodiscard]] boost::asio::awaitable<void> perform(NotificationAskCard::ViewAction action);
    // The onboarding card's install: registers the component, then reads the status.
    [[nodiscard]] boost::asio::awaitable<void> installTapped();
    void openLoginItemsTapped();
    // The guided first block's end card.
    void addScheduleTapped();
    void firstBlockDoneTapped();

    // First-run guidance (MenuBarContentViewModelFirstRun.cpp): the onboarding card and its actions (the
    // install reads the status after it), the first block's pointer and end card.
    [[nodiscard]] OnboardingView::ViewState onboardingViewState(bool explainsInstall) const;
    [[nodiscard]] boost::asio::awaitable<void> perform(OnboardingView::ViewAction action);
    [[nodiscard]] std::optional<FirstBlockPointerState> firstBlockPointer() const;
    [[nodiscard]] std::optional<FirstBlockEndCardState> firstBlockEndCard() const;
    void perform(FirstBlockEndAction action);
    // The Now pane's "start the last set-up again", and its notice of a changed session.
    [[nodiscard]] boost::asio::awaitable<void> lastSetupTapped();
    void sessionChanged();

private:
    [[nodiscard]] boost::asio::awaitable<void> readAfterTheStatus();
    [[nodiscard]] boost::asio::awaitable<void> checkHealth();
    [[nodiscard]] boost::asio::awaitable<void> refreshSchedules();
    [[nodiscard]] boost::asio::awaitable<void> settleAfterStart();
    void endFirstBlockIfOver(const SessionRead& read);
    [[nodiscard]] SessionCalls calls() const;
    [[nodiscard]] std::optional<std::string> appsWarning(const SessionState& session) const;
    [[nodiscard]] bool scheduleFileQuarantined() const;
    [[nodiscard]] bool hasListsToBlock() const;
    [[nodiscard]] bool firstBlockCanShow() const;
    [[nodiscard]] std::optional<ScheduleSet> loadedSchedules() const;
    [[nodiscard]] Date now() const;
    [[nodiscard]] SessionSetupModel::AfterStart afterStart();
    void setFirstBlockEnd(FirstBlockEnd end);

    DaemonSessionClient daemon_;
    DaemonScheduleClient daemonSchedules_;
    ApplicationClient application_;
    PrivateRelayClient relay_;
    Calendar scheduleCalendar_;
    std::function<Date()> date_;
    std::string appBuild_;
    const platform::TaskQueue& main_;
    std::shared_ptr<BlocklistStore> lists_;
    AppIdentityClient appIdentity_;
    std::shared_ptr<SessionMonitor> monitor_;
    std::shared_ptr<ScheduleStore> scheduleStore_;
    PopoverNeighbours neighbours_;
    bool siriIsOffered_ = false;
    std::string locale_;
    Calendar readerCalendar_;

    platform::Observed<DaemonHealthState> health_;
    platform::Observed<PrivateRelayStatus> privateRelay_;
    platform::Observed<ScheduleFetch> scheduleFetch_;
    platform::Observed<bool> isNewBlockShown_{false};
    platform::Observed<std::optional<CoverageChipView::ViewState::Toggle>> chipToggle_;
    platform::Observed<std::int64_t> staleFilterLooks_{0};

    std::unique_ptr<SessionSetupModel> setup_;
    std::unique_ptr<ActiveSessionModel> running_;
    std::shared_ptr<HandoverFollowUp> followUp_;

    platform::SharedValues& shared_;
    platform::Shared<std::optional<bool>> hasSeenBlock_;
    platform::Shared<std::optional<bool>> firstBlockDue_;
    platform::Shared<std::optional<bool>> tourDue_;
    platform::Shared<std::optional<std::string>> firstBlockEnd_;
    platform::Shared<bool> siriTipClosed_;
    platform::TaskGroup actions_;
    platform::SequenceChecker mainQueueOnly_;
};

} // namespace mirelund::app
