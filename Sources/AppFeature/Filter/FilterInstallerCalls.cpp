/*
 * Wraps an installer in a table of closures that each hold a shared pointer to it, so the
 * installer lives as long as the table.
 */
#include "AppFeature/Filter/FilterInstallerCalls.h"

namespace mirelund::app {

std::shared_ptr<FilterInstallerCalls> callsOf(const std::shared_ptr<FilterInstaller>& installer) {
    return std::make_shared<FilterInstallerCalls>(FilterInstallerCalls{
        .refresh = [installer] { return installer->refresh(); },
        .observeChanges = [installer] { return installer->observeChanges(); },
        .configuration = [installer] { return installer->configuration(); },
        .performStepAction =
            [installer] {
                // Reads the step at call time; one without an action does nothing.
                if (const auto action = installer->step().action()) installer->perform(*action);
            },
    });
}

} // namespace mirelund::app
