// The sentence of every refused start. The calendar and locale are taken with the refusal, yet no sentence
// varies with them.

#include "AppFeature/Formatting/LengthText.h"
#include "AppFeature/Intents/IntentStart.h"
#include "MirelundCore/DaemonError.h"

#include <chrono>
#include <cmath>

namespace mirelund::app {
namespace {

using SentenceKind = IntentStart::Refusal::Kind;
using InstallKind = DaemonInstallationStatus::Kind;

// Shared by the refusal of the same name, by an install status that gives no better advice, and by
// the fallbacks after both switches.
constexpr const char* kNotAnswering = "Mirelund's background component isn't answering, so no session was started.";

// Picks the sentence by what the person has to do next, so two states with the same remedy share
// one.
[[nodiscard]] std::string notInstalledSentence(const DaemonInstallationStatus& status) {
    switch (status.kind) {
    case InstallKind::notRegistered:
    case InstallKind::plistNotFound:
        return "Mirelund's background component isn't installed, so no session can start. Open Mirelund from the "
               "menu bar to install it.";
    case InstallKind::requiresApproval:
        return "Mirelund's background component needs your approval in System Settings \u2192 General \u2192 Login "
               "Items & Extensions, so no session can start.";
    // The component is installed and approved here, so advice to install or approve it would
    // mislead.
    case InstallKind::enabled: return kNotAnswering;
    case InstallKind::appNotInApplicationsFolder:
        return "Mirelund has to be in your Applications folder before it can block anything. Open Mirelund from "
               "the menu bar to move it there.";
    }
    // The switch has no default, which lets a compiler warn when a new kind is left out. This line
    // still gives a value outside the listed kinds a sentence.
    return kNotAnswering;
}

// Whole minutes rounded up and spelled, or "less than a minute" under 60 s.
[[nodiscard]] std::string remainingWords(double remaining) {
    // Written as a negation so that a value that is not a number ends here instead of reaching the
    // rounding below.
    if (!(remaining >= 60)) return "less than a minute";
    // Rounding up keeps the sentence from promising an end that is too early: 61 s is told as two
    // minutes.
    return LengthText::spelled(std::ceil(remaining / 60) * 60);
}

} // namespace

// Chooses by kind alone. The other fields of the refusal are read only in the cases whose factory
// functions fill them, so a kind made with `of` must not need any.
std::string IntentStart::sentence(const Refusal& refusal, const Calendar&, std::string_view) {
    switch (refusal.kind) {
    case SentenceKind::notInstalled: return notInstalledSentence(refusal.status);
    case SentenceKind::sessionRunning:
        // The time is missing when `gate` learned of the session from the daemon's health, so the
        // general sentence is used.
        if (!refusal.remaining) return message(DaemonError::sessionAlreadyActive);
        return "A session is already running, with " + remainingWords(*refusal.remaining) +
               " left. It cannot be ended early.";
    case SentenceKind::listsRefused:
    // The text was put in when the refusal was made, as with the problem found in a choice of
    // lists, and is shown unchanged.
    case SentenceKind::failed: return refusal.text;
    case SentenceKind::unanswered:
        // The cast drops fractions, so a wait of 2.9 s is told as 2 seconds. A start may have gone
        // through without its reply, so the sentence leaves that open.
        return "The background component didn't answer within " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(refusal.after).count()) +
               " seconds, so nothing was confirmed. If a session started anyway, it shows in the menu bar.";
    case SentenceKind::unconfirmed:
        // The text is followed directly by another sentence, so it has to bring its own full stop.
        return "Nothing was confirmed: " + refusal.text + " If a session started anyway, it shows in the menu bar.";
    case SentenceKind::listNeeded: return "Which list should Mirelund block?";
    case SentenceKind::durationNeeded: return "For how long should Mirelund block it?";
    case SentenceKind::notAnswering: return kNotAnswering;
    case SentenceKind::finishingUpdate: return "Mirelund is finishing an update. Try again in a minute.";
    case SentenceKind::restartNeeded:
        return "Restart your Mac to finish updating Mirelund. Sessions can start again after that.";
    case SentenceKind::cannotManageBlocks:
        return "Mirelund can't manage blocks right now: the hosts file couldn't be read.";
    case SentenceKind::startUnanswered:
        return "Mirelund is still waiting to hear whether the last start went through. If a session started, it "
               "shows in the menu bar.";
    case SentenceKind::listGone: return "That list isn't in Mirelund any more.";
    // `decide` refuses this before there is a plan, so the sentence can say plainly that nothing
    // started.
    case SentenceKind::listChanged: return "That list changed after you pressed Start, so nothing started.";
    case SentenceKind::tooLate: return "That took too long, so nothing started. Press Start again.";
    // Takes the daemon error's own wording, so this text changes along with it.
    case SentenceKind::durationOutOfRange: return message(DaemonError::durationOutOfRange);
    case SentenceKind::refusedReply:
        return "The background component that answered is from another version of Mirelund, so nothing was "
               "confirmed. If a session started anyway, it shows in the menu bar.";
    case SentenceKind::notConfirmed:
        return "Mirelund couldn't confirm that the session started. If it did, it shows in the menu bar.";
    }
    return kNotAnswering;
}

} // namespace mirelund::app
