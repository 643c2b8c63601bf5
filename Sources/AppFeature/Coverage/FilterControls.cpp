/*
 * Turns the installer's step, the configuration and the session flag into one record of texts and
 * permitted buttons, with no state of its own.
 */
#include "AppFeature/Coverage/FilterControls.h"

namespace mirelund::app {

FilterControls FilterControls::make(const FilterStep& step, FilterConfiguration configuration, bool sessionRunning) {
    using Case = FilterStep::Case;
    const bool on = configuration == FilterConfiguration::on;
    // In these four steps removal is withheld even without a session. A settled step with
    // filtering on and a session running gives canTurnOff true and canRemove false.
    const bool settled =
        step.is != Case::unknown && step.is != Case::notSetUp && step.is != Case::working && step.is != Case::removing;
    FilterControls controls{
        .status = step.label(),
        .detail = step.detail(),
        .action = step.action(),
        .canTurnOff = on,
        .canRemove = settled && !sessionRunning,
        .removeConfirmation = {Confirmation::Case::remove,
                               on ? "This turns the filter off and removes it. Safari stops being covered."
                                  : "This removes the filter from your Mac. Mirelund can set it up again at any time."},
    };
    // Left empty otherwise, which turnOffTapped() takes as leave to switch off without asking.
    if (sessionRunning) {
        controls.turnOffConfirmation =
            Confirmation{Confirmation::Case::turnOff,
                         "Safari stops being blocked for the rest of this session. Everything else stays blocked."};
    }
    return controls;
}

} // namespace mirelund::app
