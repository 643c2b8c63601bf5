/*
 * Puts a refusal into the one sentence the person reads. The case picks the text, and just two
 * cases look further: a running session at its expected end, and a block in place at the reason
 * for the component's silence. The fields of other cases are ignored, so a refusal should be built
 * through its factories, which fill in what its case needs.
 */
#include "AppFeature/Removal/RemovalVerdict.h"

#include "AppFeature/Formatting/ClockTime.h"

namespace mirelund::app {

std::string RemovalRefusal::sentence(const Calendar& calendar, std::string_view locale) const {
    switch (is) {
    case Case::notInApplications: return "Open Mirelund from your Applications folder, then try again.";
    case Case::sessionRunning:
        // The end is missing when the session's state could not be read or its computed end has
        // already passed, so the sentence then names no time.
        if (!endsAround) return "A session is running. Try again after it ends.";
        return "A session is running until about " + ClockTime::text(*endsAround, locale, calendar) +
               ". Try again after it ends.";
    // The remedy depends on the silence: approval in System Settings for a component not allowed
    // to run, a restart for the other two.
    case Case::blockInPlace:
        switch (silence) {
        case DaemonSilence::notAllowed:
            return "A block is in place, and Mirelund's background component isn't allowed to run. Allow it in "
                   "System Settings \u2192 General \u2192 Login Items & Extensions, and it clears the block when the "
                   "session's time is up. Then try again.";
        case DaemonSilence::restartNeeded:
            return "A block is in place, and the background component from before the update is still running. "
                   "Restart your Mac to finish updating, and the block clears when the session's time is up. Then "
                   "try again.";
        case DaemonSilence::notResponding:
            return "A block is in place, and Mirelund's background component isn't responding. Restart your Mac, "
                   "then try again. If it still doesn't respond, write to support.";
        }
        break;
    case Case::updateFinishing: return "An update is finishing. Try again in a minute.";
    case Case::cannotManageBlock:
        return "Mirelund's background component can't manage its block right now. Restart your Mac, then try again. "
               "If it still can't, write to support.";
    case Case::hostsUnreadable:
        return "Mirelund couldn't read /etc/hosts to check whether a block is in place, so it won't remove anything. "
               "Try again, and if this keeps happening, write to support.";
    case Case::orphanBlock:
        return "There's a Mirelund block in /etc/hosts that no session accounts for. Restart your Mac, and Mirelund "
               "removes it when it starts. Then try again.";
    case Case::strandedBlock:
        return "A block is in place, and there's no background component to clear it. Set the component up again, "
               "and it clears the block once the session's time is up. Then try again.";
    }
    // Each named case returns above, so the empty string results only from a value outside the
    // enumerators, of the case or of the silence.
    return {};
}

} // namespace mirelund::app
