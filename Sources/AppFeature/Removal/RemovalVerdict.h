#pragma once

// The removal guard's answer: whether the background component may be removed now, and if not, one whole
// sentence that says why. Plain values; compare by value; any thread.

#include "MirelundCore/Date.h"

#include <optional>
#include <string>
#include <string_view>

namespace mirelund {
class Calendar;
}

namespace mirelund::app {

// Why a registered component is silent: it waits for an administrator's approval, the one from before an update
// still runs, or anything else.
enum class DaemonSilence { notAllowed, restartNeeded, notResponding };

// How the component may be removed, for the caller's confirmation.
struct RemovalKind {
    enum class Case {
        // Registered but silent, and no block is in place.
        daemonSilent,
        // It answers, runs no session, can manage its block, and no block is in place.
        daemonAnswers,
        // Nothing is registered and no block is in place.
        nothingRegistered,
    };

    Case is = Case::nothingRegistered;
    DaemonSilence silence = DaemonSilence::notResponding; // of daemonSilent

    [[nodiscard]] static RemovalKind daemonSilent(DaemonSilence silence) { return {Case::daemonSilent, silence}; }
    [[nodiscard]] static RemovalKind daemonAnswers() { return {Case::daemonAnswers, DaemonSilence::notResponding}; }
    [[nodiscard]] static RemovalKind nothingRegistered() {
        return {Case::nothingRegistered, DaemonSilence::notResponding};
    }

    bool operator==(const RemovalKind&) const = default;
};

struct RemovalRefusal {
    enum class Case {
        // The application does not run from the Applications folder; `path` is where it runs (never shown).
        notInApplications,
        // A session runs; `endsAround` is its expected end rounded up to the minute, when known and ahead.
        sessionRunning,
        // A block is in the hosts file and the registered component, silent for `silence`, cannot clear it.
        blockInPlace,
        updateFinishing,
        cannotManageBlock,
        hostsUnreadable,
        // The daemon answers without a session, yet a block is in the hosts file.
        orphanBlock,
        // Nothing is registered, yet a block is in the hosts file.
        strandedBlock,
    };

    Case is = Case::hostsUnreadable;
    std::string path;                                     // of notInApplications
    std::optional<Date> endsAround;                       // of sessionRunning
    DaemonSilence silence = DaemonSilence::notResponding; // of blockInPlace

    [[nodiscard]] static RemovalRefusal of(Case is) { return {is, {}, std::nullopt, DaemonSilence::notResponding}; }
    [[nodiscard]] static RemovalRefusal notInApplications(std::string path) {
        return {Case::notInApplications, std::move(path), std::nullopt, DaemonSilence::notResponding};
    }
    [[nodiscard]] static RemovalRefusal sessionRunning(std::optional<Date> endsAround) {
        return {Case::sessionRunning, {}, endsAround, DaemonSilence::notResponding};
    }
    [[nodiscard]] static RemovalRefusal blockInPlace(DaemonSilence silence) {
        return {Case::blockInPlace, {}, std::nullopt, silence};
    }

    // The person's sentence. The time of a running session is the time of day alone, in the locale's short
    // style, in the calendar's time zone.
    [[nodiscard]] std::string sentence(const Calendar& calendar, std::string_view locale) const;

    bool operator==(const RemovalRefusal&) const = default;
};

struct RemovalVerdict {
    std::optional<RemovalRefusal> refusal; // set exactly when refused
    RemovalKind allowedKind;               // of an allowed verdict

    [[nodiscard]] static RemovalVerdict refused(RemovalRefusal refusal) { return {std::move(refusal), {}}; }
    [[nodiscard]] static RemovalVerdict allowed(RemovalKind kind) { return {std::nullopt, kind}; }

    [[nodiscard]] bool isAllowed() const { return !refusal; }
    // The kind of an allowed verdict; nothing for a refusal.
    [[nodiscard]] std::optional<RemovalKind> kind() const {
        return refusal ? std::nullopt : std::optional<RemovalKind>(allowedKind);
    }

    bool operator==(const RemovalVerdict&) const = default;
};

} // namespace mirelund::app
