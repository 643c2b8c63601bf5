/*
 * Decides when to hand over: a daemon that is no longer servable skips the quiet wait, but still
 * needs a validated replacement and no stuck block.
 */
#include "DaemonCore/HandoverPolicy.h"

namespace mirelund::daemon::HandoverPolicy {

bool nothingToInterrupt(RequestQuiet sinceLastRequest, bool stillServable) {
    return !stillServable || sinceLastRequest.seconds() >= quietPeriod;
}

bool shouldRetire(Replacement replacement, bool isStuck, RequestQuiet sinceLastRequest, bool stillServable) {
    return replacement == Replacement::validated && !isStuck && nothingToInterrupt(sinceLastRequest, stillServable);
}

} // namespace mirelund::daemon::HandoverPolicy
