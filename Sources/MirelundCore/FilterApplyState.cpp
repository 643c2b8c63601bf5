/*
 * Tracks whether an application is running. A true from configurationChanged or applyAgain from
 * applyFinished obliges the caller to run one and report its end through applyFinished, which
 * alone clears isApplying_.
 */
#include "MirelundCore/FilterApplyState.h"

namespace mirelund {

void FilterApplyState::start() {
    isApplying_ = true;
    hasPendingChange_ = false;
    isStopped_ = false;
}

bool FilterApplyState::configurationChanged() {
    if (isStopped_) return false;
    if (!isApplying_) {
        isApplying_ = true;
        return true;
    }
    hasPendingChange_ = true;
    return false;
}

FilterApplyState::Next FilterApplyState::applyFinished() {
    if (isStopped_) {
        isApplying_ = false;
        return Next::stopped;
    }
    if (hasPendingChange_) {
        hasPendingChange_ = false;
        // isApplying_ stays true, so a change during the repeat run becomes pending again.
        return Next::applyAgain;
    }
    isApplying_ = false;
    return Next::idle;
}

} // namespace mirelund
