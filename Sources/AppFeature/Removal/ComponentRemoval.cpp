/*
 * Puts the outcome of a removal into words. `sentence` chooses by case: a refusal is a fixed
 * opening plus the failure's message, while a put-back joins two independent halves, why the
 * component came back and how registering it again went. Both helpers return full sentences
 * without a trailing space, and the caller adds the space between them.
 */
#include "AppFeature/Removal/ComponentRemoval.h"

namespace mirelund::app {

namespace {

// The first sentence of a put-back outcome.
[[nodiscard]] std::string putBackSentence(PutBackReason reason) {
    switch (reason) {
    case PutBackReason::blockAppeared: return "A session started just as the background component was being removed.";
    case PutBackReason::hostsUnreadable:
        return "Mirelund couldn't check /etc/hosts after removing the background component.";
    case PutBackReason::stillRunning: return "The background component didn't stop when it was removed.";
    }
    // Reached only by a value outside the enumeration; the switch covers each named reason.
    return {};
}

} // namespace

namespace {

// What the second registration came to, after the reason's sentence.
[[nodiscard]] std::string putBackSetUpAgainSentence(PutBackReason reason,
                                                    const ComponentRemoval::Registration& registration) {
    using Kind = DaemonInstallationStatus::Kind;
    // The registration is tested first because `->` on an `expected` that holds an error is
    // undefined.
    if (registration && registration->kind == Kind::enabled) {
        switch (reason) {
        case PutBackReason::blockAppeared:
            return "Mirelund set it up again, and the session runs to its end, which the menu bar shows.";
        case PutBackReason::hostsUnreadable: return "Mirelund set it up again.";
        case PutBackReason::stillRunning: return "Mirelund set it up again. Restart your Mac, then try again.";
        }
    }
    // From here on the reason no longer matters: what the person has to do next is the same for
    // all three.
    if (registration && registration->kind == Kind::requiresApproval) {
        return "Mirelund set it up again, and it needs your approval in System Settings \u2192 General \u2192 Login "
               "Items & Extensions.";
    }
    // Covers a failed registration and also one that succeeded with some other status, such as
    // `notRegistered`. The failure's own message is not shown.
    return "Mirelund couldn't set it up again. Open Mirelund from the menu bar and set the background component up "
           "again: it clears any block once its session's time is up.";
}

} // namespace

std::optional<std::string> ComponentRemoval::sentence() const {
    constexpr std::string_view kNotRemoved = "The background component couldn't be removed: ";
    switch (is) {
    case Case::removed: return std::nullopt;
    case Case::notRemoved:
        // With the message "X" this gives "The background component couldn't be removed: macOS
        // refused: X"; any other kind of failure leaves out "macOS refused: ".
        if (failure.kind == RegistrationFailure::Kind::permissionDenied) {
            return std::string(kNotRemoved) + "macOS refused: " + failure.message;
        }
        return std::string(kNotRemoved) + failure.message;
    case Case::putBack: return putBackSentence(reason) + " " + putBackSetUpAgainSentence(reason, setUpAgain);
    }
    return std::nullopt;
}

} // namespace mirelund::app
