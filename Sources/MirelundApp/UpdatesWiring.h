#pragma once

// The live updater as the running application wires it: the engine over the application's preferences, its
// bundle's services tool (which installs as root, through pkexec), the offer window, and the relaunch: the
// installed copy is started to take over this one's control socket once this one has quit.

#include "AppFeature/Updates/UpdateOffer.h"
#include "AppFeature/Updates/UpdaterClient.h"
#include "DaemonClient/LifetimeLoops.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Preferences/SharedValues.h"

#include <memory>

namespace mirelund::app {

// The one offer window's model; the program shows it in a window once its scenes exist.
struct UpdateOfferKey {
    using Value = std::shared_ptr<UpdateOffer>;
    static Value liveValue(const platform::DependencyValues& values) {
        return std::make_shared<UpdateOffer>(values.main());
    }
};
inline constexpr platform::Dependency<UpdateOfferKey> updateOffer;

// On the main queue, after the registry holds the application client.
[[nodiscard]] UpdaterClient liveUpdaterClient(const platform::DependencyValues& values, platform::SharedValues& shared);
// What the lifetime calls of the shared updates model, resolved from `values` when called.
[[nodiscard]] std::shared_ptr<UpdatesLoop> updatesLoopOf(const platform::DependencyValues& values);

} // namespace mirelund::app
