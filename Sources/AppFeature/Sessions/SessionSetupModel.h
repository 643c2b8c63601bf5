#pragma once

// The model behind the session set-up form, in the popover and in the "New block" sheet: it keeps the user's
// choice (lists, length, breaks) in the preferences through `draft`, answers every gesture of the form, asks
// the confirmation question, starts the session through the session calls, offers to turn the network filter
// on when the daemon wants it for the chosen apps, turns every outcome into one sentence and builds the form's
// view state. After a first start it may ask once for permission to post notices. Main queue only.
//
// The foot of the form:
//
//   ready ─start tapped─▶ confirming ─start blocking─▶ in flight ─reply─▶ ready (with its sentence)
//                             │                                     └─filter needed─▶ filter question
//                             └─cancel, or the form left─▶ ready
//   filter question ─sites only─▶ in flight without apps (or ready when nothing can be sent)
//                   ─turn on─▶ turning on ─filter on─▶ in flight with the apps; otherwise stays, saying why
//                   ─cancel─▶ ready; leaving the form keeps it open only once the turn-on was pressed
//
// At most one start is in flight: a confirmed start while one is under way, or while the daemon cannot take
// one, only drops the question. The request is built from the draft and lists as they are when it is sent.
// The model checks none of the form's enabled flags. A cancelled start changes nothing but `isBlocking`.

#include "AppFeature/Blocklists/Blocklist.h"
#include "AppFeature/Sessions/SessionDraft.h"
#include "AppFeature/Sessions/SessionSetupViewState.h"
#include "AppFeature/Shell/NotificationAsk.h"
#include "DaemonClient/DaemonSessionClient.h"
#include "DaemonClient/SessionMonitor.h"
#include "DaemonClient/StartReply.h"
#include "DaemonClient/UserNotificationClient.h"
#include "MirelundCore/Calendar/Calendar.h"
#include "Platform/Observation/Observed.h"
#include "Platform/Preferences/SharedValues.h"
#include "Platform/Runtime/SequenceChecker.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::app {

// What the set-up form uses of the filter installer, until its model lands.
struct FilterTurnOn {
    enum class Step {
        unknown,
        notSetUp,
        working,
        removing,
        allowExtension,
        turnOn,
        restart,
        restartToUpdate,
        on,
        failed
    };
    struct State {
        Step step = Step::unknown;
        std::string failure; // of `failed`
        bool configurationIsOn = false;
        std::optional<std::string> configurationError;

        bool operator==(const State&) const = default;
    };

    std::function<State()> state;
    std::function<boost::asio::awaitable<void>()> readConfiguration;
    std::function<boost::asio::awaitable<void>()> readExtension;
    std::function<boost::asio::awaitable<void>()> askForUpdateIfNeeded;
    // Starts turning filtering on as the installer's request.
    std::function<void()> turnOn;
    // Waits for the installer's running request, or returns at once when there is none.
    std::function<boost::asio::awaitable<void>()> awaitRequest;
};

class SessionSetupModel {
public:
    struct Settings {
        platform::SharedValues& shared;
        // All the user's lists, in the store's order, read afresh by every operation.
        std::function<std::vector<Blocklist>()> lists;
        DaemonSessionClient daemon;
        std::shared_ptr<SessionMonitor> monitor;
        SessionMonitor::Now date;
        std::string appBuild;
        FilterTurnOn filter;
        // Its permission and its request for it.
        UserNotificationClient notifications;
        std::string locale;
        Calendar calendar;
    };
    using AfterStart = std::function<boost::asio::awaitable<void>()>;

    explicit SessionSetupModel(Settings settings);

    [[nodiscard]] SessionDraft draft() const;
    // Stores the sorted upper-case identifiers, the length and the break key (removed for none).
    void setDraft(const SessionDraft& draft);

    [[nodiscard]] bool isChangingDuration() const { return isChangingDuration_.get(); }
    [[nodiscard]] bool isConfirming() const { return isConfirming_.get(); }
    [[nodiscard]] bool isBlocking() const { return isBlocking_.get(); }
    void setIsBlocking(bool value) { isBlocking_.set(value); }
    [[nodiscard]] bool needsFilter() const { return needsFilter_.get(); }
    [[nodiscard]] bool filterPressed() const { return filterPressed_.get(); }
    [[nodiscard]] bool filterFinished() const { return filterFinished_.get(); }
    [[nodiscard]] const std::optional<NotificationPermission>& notificationPermission() const {
        return notificationPermission_.get();
    }

    void reconcileSelection();
    [[nodiscard]] boost::asio::awaitable<void> perform(SessionSetupView::ViewAction action, bool daemonTakesAStart,
                                                       AfterStart afterStart);
    [[nodiscard]] bool canStart(bool daemonTakesAStart) const;
    [[nodiscard]] boost::asio::awaitable<void> startBlockingTapped(bool daemonTakesAStart, AfterStart afterStart);
    // The form was left: the question and the error go; a turn-on the user asked for keeps its question.
    void appResigned();

    // The unanswered start's sentence while the monitor holds it, else the last start's.
    [[nodiscard]] std::optional<std::string> lastBlockError() const;
    // "Social + News · 30 minutes · 44 sites"
    [[nodiscard]] std::optional<std::string> lastSetup() const;
    // "Block Social for 30 minutes"
    [[nodiscard]] std::string startSentence() const;
    [[nodiscard]] std::string confirmationTitle(Date now) const;
    [[nodiscard]] SessionSetupView::Form form(const std::vector<Blocklist>& lists, Date now,
                                              bool daemonTakesAStart) const;
    [[nodiscard]] SessionSetupView::Control control(Date now, bool daemonTakesAStart) const;
    // "Your apps", "Safari", "Safari and 2 more"
    [[nodiscard]] static std::string appNames(std::span<const AppRule> apps);

    // The notification card.
    [[nodiscard]] boost::asio::awaitable<void> readNotificationPermission();
    [[nodiscard]] bool showsNotificationAsk(Date now) const;
    [[nodiscard]] std::optional<NotificationAskCard::ViewState> notificationAsk(Date now) const;
    [[nodiscard]] boost::asio::awaitable<void> perform(NotificationAskCard::ViewAction action);

private:
    [[nodiscard]] bool hasNeverChosen() const;
    [[nodiscard]] std::optional<NotificationAsk> storedAsk() const;
    void storeAsk(NotificationAsk ask);
    [[nodiscard]] boost::asio::awaitable<void> start(std::vector<AppRule> apps, AfterStart afterStart);
    [[nodiscard]] boost::asio::awaitable<void> sitesOnlyTapped(bool daemonTakesAStart, AfterStart afterStart);
    [[nodiscard]] boost::asio::awaitable<void> turnOnFilterTapped(bool daemonTakesAStart, AfterStart afterStart);
    [[nodiscard]] boost::asio::awaitable<void> notificationAskIsDue(NotificationAsk after);
    [[nodiscard]] static std::optional<std::string> sentence(const StartReply& reply);
    [[nodiscard]] std::optional<std::string> confirmationNote() const;
    [[nodiscard]] std::optional<FilterProgress> progress(const std::string& apps) const;

    Settings settings_;
    platform::Observed<bool> isChangingDuration_{false};
    platform::Observed<bool> isConfirming_{false};
    platform::Observed<std::optional<std::string>> blockError_;
    platform::Observed<bool> isBlocking_{false};
    platform::Observed<bool> needsFilter_{false};
    platform::Observed<bool> filterPressed_{false};
    platform::Observed<bool> filterFinished_{false};
    platform::Observed<std::optional<NotificationPermission>> notificationPermission_;
    platform::SequenceChecker mainQueueOnly_;
};

} // namespace mirelund::app
