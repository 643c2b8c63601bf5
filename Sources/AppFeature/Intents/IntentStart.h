#pragma once

// The rules that decide whether a block may start from outside the application's own windows (a `mirelund
// start` run, a desktop action, a confirmed widget press), what exactly starts, and the sentences that describe
// it. Pure: every rule is a total function over values, may run on any thread and performs nothing; the intent
// session client gathers the inputs, asks, starts and throws a refusal with its sentence.
//
// Lengths are checked as `60 <= d && d <= 86400` negated, so a length that is not a number (a hand-edited
// "selectedDuration") is out of range rather than slipping through both comparisons.

#include "AppFeature/Blocklists/Blocklist.h"
#include "AppFeature/Sessions/SessionDraft.h"
#include "DaemonClient/DaemonHealthState.h"
#include "DaemonClient/DaemonInstallationStatus.h"
#include "DaemonClient/SessionMonitor.h"
#include "MirelundCore/BreakPattern.h"
#include "MirelundCore/Calendar/Calendar.h"
#include "MirelundCore/Date.h"
#include "MirelundCore/Uuid.h"
#include "MirelundCore/WidgetPress.h"
#include "Platform/Runtime/SerialQueue.h"

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::app {

struct IntentStart {
    // What the intent asked for. While `asksFirst` holds, a missing list or length is taken from the set-up
    // choice instead of being refused. The command may name several lists; none named is no list.
    struct Request {
        std::vector<Uuid> listIDs;
        std::optional<double> duration;
        bool asksFirst = true;

        bool operator==(const Request&) const = default;
    };

    // Everything the rules read besides the daemon's health and the session read, taken at one moment.
    struct Readings {
        std::optional<double> remaining;
        std::optional<platform::Duration> unansweredStart;
        std::optional<Date> handoverDueSince;
        std::vector<Blocklist> lists;
        SessionDraft draft;
        std::string appBuild;
        Date now;
        Calendar calendar = utcCalendar();
        std::string locale = "en_US_POSIX";

        // What an unsupplied `readings` gives: nothing known, no lists, a draft of 3,600 s, 1970-01-01.
        [[nodiscard]] static Readings unread();
        [[nodiscard]] static Calendar utcCalendar();
    };

    struct Refusal {
        enum class Kind {
            notInstalled,
            sessionRunning,
            listsRefused,
            unanswered,
            unconfirmed,
            failed,
            listNeeded,
            durationNeeded,
            notAnswering,
            finishingUpdate,
            restartNeeded,
            cannotManageBlocks,
            startUnanswered,
            listGone,
            listChanged,
            tooLate,
            durationOutOfRange,
            refusedReply,
            notConfirmed,
        };

        Kind kind = Kind::notAnswering;
        DaemonInstallationStatus status; // of notInstalled
        std::optional<double> remaining; // of sessionRunning
        std::string text;                // of listsRefused, unconfirmed and failed
        platform::Duration after{0};     // of unanswered

        [[nodiscard]] static Refusal of(Kind kind) { return {.kind = kind}; }
        [[nodiscard]] static Refusal notInstalled(DaemonInstallationStatus status) {
            return {.kind = Kind::notInstalled, .status = std::move(status)};
        }
        [[nodiscard]] static Refusal sessionRunning(std::optional<double> remaining) {
            return {.kind = Kind::sessionRunning, .remaining = remaining};
        }
        [[nodiscard]] static Refusal withText(Kind kind, std::string text) {
            return {.kind = kind, .text = std::move(text)};
        }
        [[nodiscard]] static Refusal unansweredAfter(platform::Duration after) {
            return {.kind = Kind::unanswered, .after = after};
        }

        bool operator==(const Refusal&) const = default;
    };

    // What will start: never an empty choice of lists, a whole number of minutes within 60 ... 86,400 s.
    struct Plan {
        std::vector<Blocklist> lists;
        double duration = 0;
        std::optional<BreakPattern> breaks;

        [[nodiscard]] std::vector<std::string> domains() const { return Blocklist::unionOf(lists); }
        [[nodiscard]] std::vector<AppRule> apps() const { return Blocklist::unionApps(lists); }

        bool operator==(const Plan&) const = default;
    };

    // A daemon of another build is given a minute to finish its handover before a restart is asked for.
    static constexpr double handoverGrace = 60;

    using Decision = std::expected<Plan, Refusal>;
    // The digest of a choice of lists as the widget snapshot wrote it, to tell a list edited since arming.
    using ChoiceDigest = std::function<std::string(std::span<const Blocklist>)>;

    // Only what the request alone says: a missing list, then a missing length, unless it asks first.
    [[nodiscard]] static std::optional<Refusal> incomplete(const Request& request);
    // What both kinds of start must pass: no session running, a daemon of this build that answers and can
    // manage blocks, and no earlier start still unanswered.
    [[nodiscard]] static std::optional<Refusal> gate(const DaemonHealthState& health, const SessionRead& session,
                                                     const Readings& readings);
    // `gate` with the session read taken as unknown, for the look right before the start is sent.
    [[nodiscard]] static std::optional<Refusal> recheck(const DaemonHealthState& health, const Readings& readings);
    [[nodiscard]] static Decision decide(const Request& request, const DaemonHealthState& health,
                                         const SessionRead& session, const Readings& readings);
    [[nodiscard]] static Decision decide(const WidgetPress::Armed& widget, const DaemonHealthState& health,
                                         const SessionRead& session, const Readings& readings,
                                         const ChoiceDigest& digest);

    // “Social” and “News”; “A”, “B”, and “C” — in the locale's own way of joining.
    [[nodiscard]] static std::string names(std::span<const Blocklist> lists, std::string_view locale);
    // Block “Social” for 30 minutes? That's 12 sites, and it can't be stopped early.
    [[nodiscard]] static std::string question(const Plan& plan, std::string_view locale);
    // Blocking “Social” for 30 minutes, until about 3:45 PM. It can't be stopped early.
    [[nodiscard]] static std::string started(const Plan& plan, Date at, const Calendar& calendar,
                                             std::string_view locale);
    // "less than a minute" while `remaining` is under 60 s, else `remaining` rounded up to whole minutes and
    // spelled. Rounded once only: counting from an end already rounded up would add a minute it does not have.
    [[nodiscard]] static std::string left(double remaining);
    // Whole minutes of `remaining`, rounded up, and 1 under a minute: never an end sooner than the real one.
    [[nodiscard]] static int wholeMinutesLeft(double remaining);
    // The one sentence a refused start shows; the same under any calendar and locale.
    [[nodiscard]] static std::string sentence(const Refusal& refusal, const Calendar& calendar,
                                              std::string_view locale);
};

// A refused start as it leaves the client: why, and the whole sentence the person is shown.
struct IntentRefused {
    IntentStart::Refusal refusal;
    std::string sentence;

    bool operator==(const IntentRefused&) const = default;
};

} // namespace mirelund::app
