#pragma once

// The three pure decisions by which the application drives its content-filter system extension: how the one
// request in flight moves on each answer of the system (and what the installer must do about it), whether a
// freshly enabled filter has really started, and whether to ask for the filter build inside the application.
// None of them reads a clock, a file or the system; every input is passed in.

#include "DaemonClient/FilterConfiguration.h"
#include "MirelundCore/DaemonHealth.h"
#include "MirelundCore/Date.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::app {

// The one system-extension request the installer may have in flight, awaiting the person or a restart, or the
// last one's failure. Made only through the named cases, so two equal states compare equal field by field.
struct FilterRequest {
    enum class Kind { activate, deactivate };
    enum class Case { idle, inFlight, needsApproval, needsReboot, failed };

    // The system's answers to a request.
    struct Event {
        enum class Case { failed, needsApproval, completed, willCompleteAfterReboot, notInstalled };
        Case is = Case::completed;
        std::string text; // of `failed`

        [[nodiscard]] static Event failed(std::string text) { return {Case::failed, std::move(text)}; }
        [[nodiscard]] static Event of(Case is) { return {is, {}}; }
        bool operator==(const Event&) const = default;
    };

    // What the installer does after an answer, in this order when a transition holds several.
    enum class Effect { enableFiltering, removeConfiguration, readAgain, comeForward };

    struct Transition;

    Case is = Case::idle;
    Kind kind = Kind::activate;        // of every case but idle
    bool enablesWhenInstalled = false; // of inFlight
    std::string text;                  // of failed: a whole sentence for the person

    [[nodiscard]] static FilterRequest idle() { return {}; }
    [[nodiscard]] static FilterRequest inFlight(Kind kind, bool enablesWhenInstalled) {
        return {Case::inFlight, kind, enablesWhenInstalled, {}};
    }
    [[nodiscard]] static FilterRequest needsApproval(Kind kind) { return {Case::needsApproval, kind, false, {}}; }
    [[nodiscard]] static FilterRequest needsReboot(Kind kind) { return {Case::needsReboot, kind, false, {}}; }
    [[nodiscard]] static FilterRequest failed(Kind kind, std::string text) {
        return {Case::failed, kind, false, std::move(text)};
    }

    // The next state and the effects an answer calls for. Only inFlight and needsApproval react; idle,
    // needsReboot and failed stay as they are whatever comes.
    [[nodiscard]] Transition after(const Event& event) const;

    // The sentence for a failed request of `kind`: the refused-copy sentence for a copy whose signature the system
    // refused, otherwise the system's own words quoted after what did not happen.
    [[nodiscard]] static std::string reason(Kind kind, bool signatureInvalid, std::string_view macOSSaid);

    static constexpr std::string_view notInBundle =
        "macOS couldn't find the network filter inside Mirelund. Download Mirelund again, then try again.";
    static constexpr std::string_view refusedCopy =
        "macOS refused this copy of Mirelund\u2019s filter. Download Mirelund again from mirelund.example.com, "
        "then try again.";

    bool operator==(const FilterRequest&) const = default;
};

struct FilterRequest::Transition {
    FilterRequest next;
    std::vector<Effect> effects;

    bool operator==(const Transition&) const = default;
};

// Whether a freshly enabled filter has started, from the daemon's latest filter status.
struct FilterStart {
    enum class Verdict { waiting, started, gaveUp };

    // Seconds after the wait began at which it gives up.
    static constexpr double patience = 10;
    static constexpr std::string_view gaveUpMessage =
        "Mirelund couldn't confirm the filter started, so it switched it back off. Your connection isn't affected.";

    // `askedAt`: when filtering was asked for; `savedAt`: when the wait began. A report counts as a start when it
    // applied (or kept) rules, carries the required version exactly (when one is required) and reached the daemon
    // no earlier than `askedAt`; otherwise the wait gives up at `patience` after `savedAt`, exactly included.
    [[nodiscard]] static Verdict judge(Date askedAt, Date savedAt, Date now, const std::optional<FilterStatus>& status,
                                       const std::optional<std::string>& requiredVersion);
};

// Whether to ask the system for the filter build inside the application, in place of the installed one.
struct FilterUpdate {
    // Whether a block session runs, as the daemon said; `unknown` when it could not say.
    enum class Session { idle, running, unknown };

    // "idle", "running" or "unknown".
    [[nodiscard]] static std::string_view caseName(Session session);

    // The version to ask for; absent for none.
    std::optional<std::string> replaceWith;

    // Versions are compared as exact strings: any difference asks, an older bundled build too. Asks only while
    // filtering is on, no request is pending or failed, none was asked for yet, and no session runs (an unknown
    // answer holds the update back as a running session does).
    [[nodiscard]] static FilterUpdate decide(const std::optional<std::string>& installed,
                                             const std::optional<std::string>& bundled,
                                             FilterConfiguration configuration, const FilterRequest& request,
                                             bool alreadyAsked, Session session);

    bool operator==(const FilterUpdate&) const = default;
};

} // namespace mirelund::app
