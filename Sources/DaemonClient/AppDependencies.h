#pragma once

// Every key of the application's service clients, by its accessor. The keys of clients built so far are
// declared with them; those of clients not built yet are declared here as unbuilt, each resolving to the name of
// what is missing after reporting it "Unimplemented: '<client>'", so that nothing quietly stands in for them.
// Each client's owner replaces its line with the client's own key when it lands. The site icons' key is the
// application feature library's, beside the images it hands out (AppFeature/Blocklists/SiteIconsClient.h).

#include "DaemonClient/AppBuildKey.h"
#include "DaemonClient/AppEnvironment.h"
#include "DaemonClient/AppLifetimeClient.h"
#include "DaemonClient/AppRelocatorClient.h"
#include "DaemonClient/AppShortcutsClient.h"
#include "DaemonClient/ApplicationClient.h"
#include "DaemonClient/DaemonRegistrarClient.h"
#include "DaemonClient/DaemonScheduleClient.h"
#include "DaemonClient/DaemonSessionClient.h"
#include "DaemonClient/LifetimeLoops.h"
#include "DaemonClient/LoginItemClient.h"
#include "DaemonClient/PrivateRelayClient.h"
#include "DaemonClient/ScheduleCalendar.h"
#include "DaemonClient/SessionDoorbellClient.h"
#include "DaemonClient/SessionMonitor.h"
#include "DaemonClient/TimeSourceKey.h"
#include "DaemonClient/Unimplemented.h"
#include "DaemonClient/UserNotificationClient.h"
#include "DaemonClient/WordingKey.h"
#include "DaemonClient/WorkspaceClient.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace mirelund::app {

// A name given as a template argument.
template <std::size_t N>
struct KeyName {
    char text[N]{};
    constexpr KeyName(const char (&name)[N]) { std::copy_n(name, N, text); } // NOLINT: implicit by design
    [[nodiscard]] constexpr std::string_view view() const { return {text, N - 1}; }
};

// What an unbuilt key resolves to: the name of the missing client or model.
struct UnbuiltDependency {
    std::string name;

    bool operator==(const UnbuiltDependency&) const = default;
};

template <KeyName name>
struct UnbuiltKey {
    using Value = UnbuiltDependency;
    static Value liveValue(const platform::DependencyValues& values) {
        values.reportIssue(unimplementedIssue(name.view()));
        return {std::string(name.view())};
    }
};

// `appIdentity` is declared with the installed-app record it hands out (AppFeature/Blocklists/AppIdentityClient.h);
// `networkFilter`, `systemExtension` and `filterInstaller` with the filter's clients and installer
// (AppFeature/Filter/).

} // namespace mirelund::app
