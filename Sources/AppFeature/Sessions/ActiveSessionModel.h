#pragma once

// The running-session card's extension controls: a small step machine (choose an amount, confirm it, wait for
// the daemon) that builds the extension part of the card's view state, sends the extension through the extend
// calls and keeps the one sentence its reply leaves under the amounts. Main queue only.
//
//   choosing ─amount tapped, daemon takes a change, a session─▶ confirming(amount, that session)
//   confirming ─cancel─▶ choosing (no words)
//   confirming ─extend, daemon takes no change or no session─▶ choosing (no words)
//   confirming ─extend─▶ extending(amount) ─reply─▶ choosing (the reply's words for that session, if any)
//   confirming for a session that is no longer the monitor's ─any action, first─▶ choosing (no words)
//
// At most one extension is in flight: while `extending`, taps change nothing. Words are shown only for the
// session whose extension left them. After a reply that leaves the outcome unknown (not confirmed, changed,
// ended) the monitor reads the session again before `perform` returns.

#include "AppFeature/Sessions/ActiveSessionViewState.h"
#include "DaemonClient/DaemonSessionClient.h"
#include "DaemonClient/ExtendReply.h"
#include "DaemonClient/SessionMonitor.h"
#include "MirelundCore/Calendar/Calendar.h"
#include "MirelundCore/ScheduleSet.h"
#include "Platform/Observation/Observed.h"
#include "Platform/Runtime/SequenceChecker.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace mirelund::app {

class ActiveSessionModel {
public:
    struct Said {
        std::string words;
        Uuid sessionID;

        bool operator==(const Said&) const = default;
    };
    struct Choosing {
        std::optional<Said> said;
        bool operator==(const Choosing&) const = default;
    };
    struct Confirming {
        double amount = 0;
        Uuid sessionID;
        bool operator==(const Confirming&) const = default;
    };
    struct Extending {
        double amount = 0;
        bool operator==(const Extending&) const = default;
    };
    using Step = std::variant<Choosing, Confirming, Extending>;

    struct Settings {
        std::shared_ptr<SessionMonitor> monitor;
        DaemonSessionClient daemon;
        std::function<Date()> date;
        // The user's locale and calendar, for every clock time shown.
        std::string locale;
        Calendar readerCalendar;
        // Where schedule occurrences are placed.
        Calendar scheduleCalendar;
    };

    explicit ActiveSessionModel(Settings settings);

    [[nodiscard]] const Step& step() const { return step_.get(); }

    // Carries out one action of the card; for `ExtendTapped` it returns after the reply and any read after it.
    [[nodiscard]] boost::asio::awaitable<void> perform(ActiveSessionView::ViewAction action, bool daemonTakesAStart);
    // The extension area for the running `session`: the row, or the question. `schedules` is the daemon's set
    // when it has been read. Changes nothing.
    [[nodiscard]] ActiveSessionView::ViewState::Extend extend(const SessionState& session, const SessionLists& lists,
                                                              bool daemonTakesAStart,
                                                              const std::optional<ScheduleSet>& schedules) const;
    // The application stopped being active: a question waiting for the person's yes is dropped, without words;
    // choosing and an extension under way stay as they are.
    void appResigned();
    // The sentence left after a reply, or nothing.
    [[nodiscard]] static std::optional<std::string> said(const ExtendReply& reply);

private:
    [[nodiscard]] std::string clockTime(Date date) const;
    [[nodiscard]] ExtendConfirmation::ViewState confirmation(const SessionState& session, const SessionLists& lists,
                                                             const ScheduleSet& schedules, double remaining,
                                                             double amount, Date now, bool isExtending) const;

    Settings settings_;
    platform::Observed<Step> step_{Step{Choosing{}}};
    platform::SequenceChecker mainQueueOnly_;
};

} // namespace mirelund::app
