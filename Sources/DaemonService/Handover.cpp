#include "DaemonService/Handover.h"

namespace mirelund::daemon {

Handover::Outcome Handover::run() const {
    const auto replacement = verdict();
    // Servability only matters once there is somewhere to hand over to, and checking it costs a self-check.
    const bool servable = replacement == HandoverPolicy::Replacement::validated ? stillServable() : true;
    const bool stuck = isStuck();
    if (!HandoverPolicy::shouldRetire(replacement, stuck, sinceLastRequest(), servable)) return Outcome::nothingToDo;

    Outcome outcome = Outcome::requestArrived;
    const bool settled = whileSettled([&](bool sessionInForce) {
        // A request may have come in while we waited for the lock; its client must not be cut off.
        if (!HandoverPolicy::nothingToInterrupt(sinceLastRequest(), servable)) return;
        outcome = Outcome::retiring;
        retire(sessionInForce, servable);
    });
    return settled ? outcome : Outcome::unsettled;
}

void Handover::logRetiring(const platform::Logger& lifecycle, bool sessionInForce, bool servable) {
    if (!servable) lifecycle.notice("handing over without waiting for a quiet moment: no client can hear this daemon");
    if (sessionInForce) {
        lifecycle.notice("another daemon is at our path — handing over mid-session; launchd starts it at once, "
                         "since session.json exists, and its launch reconcile resumes the session");
    } else {
        lifecycle.notice("another daemon is at our path — handing over; launchd starts it on the next message, "
                         "or at once if a schedule exists");
    }
}

void Handover::logDeferral(const platform::Logger& lifecycle, Outcome outcome) {
    switch (outcome) {
    case Outcome::unsettled: lifecycle.notice("handover deferred: a stuck block or a teardown is in flight"); break;
    case Outcome::requestArrived: lifecycle.notice("handover deferred: a request arrived since the decision"); break;
    case Outcome::nothingToDo:
    case Outcome::retiring: break;
    }
}

} // namespace mirelund::daemon
