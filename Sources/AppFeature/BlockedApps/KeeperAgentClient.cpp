/*
 * Carries out agent registration through the functions in its settings and keeps the power-off
 * mark in the preferences. Both live closures share one record, whose flag limits it to one watch.
 * The mark is cleared and the watch installed before the folder check, so both happen wherever the
 * application runs from.
 */
#include "AppFeature/BlockedApps/KeeperAgentClient.h"

#include "MirelundCore/Keeper.h"

#include <mutex>

namespace mirelund::app {
namespace {

struct KeeperShared {
    explicit KeeperShared(KeeperAgentClient::Settings given) : settings(std::move(given)) {}
    KeeperAgentClient::Settings settings;
    std::mutex mutex;
    bool watching = false;

    void registerAgent() {
        (void)settings.preferences.setValue(Keeper::poweringOffKey, std::nullopt);
        {
            std::lock_guard lock(mutex);
            if (!watching) {
                // Set and acted on under one lock, so a second thread neither installs another
                // watch nor goes on before the first is installed.
                watching = true;
                // The handler refers to the preferences without owning them, so they must outlive
                // the watch; `now` is copied.
                settings.watchPowerOff([&preferences = settings.preferences, now = settings.now] {
                    (void)preferences.setValue(Keeper::poweringOffKey, Json(now()));
                });
            }
        }
        if (!settings.isInApplications()) return;
        if (auto registered = settings.registerAgent(); !registered)
            settings.log.error("keeper: register failed: " + registered.error().description);
    }
};

} // namespace

KeeperAgentClient KeeperAgentClient::live(Settings settings) {
    auto shared = std::make_shared<KeeperShared>(std::move(settings));
    return {[shared] { shared->registerAgent(); }, [shared] { (void)shared->settings.unregisterAgent(); }};
}

KeeperAgentClient KeeperAgentClient::unimplemented(IssueReporter reportIssue) {
    return {[reportIssue] { reportIssue(unimplementedIssue("KeeperAgentClient.register")); },
            [reportIssue] { reportIssue(unimplementedIssue("KeeperAgentClient.unregister")); }};
}

KeeperAgentClient KeeperAgentClient::preview() {
    return {[] {}, [] {}};
}

} // namespace mirelund::app
