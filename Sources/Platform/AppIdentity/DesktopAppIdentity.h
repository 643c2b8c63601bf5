#pragma once

// Any process's identity: our own programs by their identity record (EmbeddedAppIdentity); else the
// installed app whose indexed executable has the same content or build-id as the process's, so a renamed or
// copied executable keeps its app's identity; else, for a process the kernel started with no interpreter (the
// dynamic loader run as a command), the app whose program it has mapped; else, for a flatpak, the installed
// flatpak its sandbox's /proc/<pid>/root/.flatpak-info names. The content comes before the sandbox's word for
// it, because a user can forge the sandbox file but not the content of an executable a rule names. The
// process must still be the token's after its executable was opened. A process matching none has no
// identity. The apps are a fixed index, or a watch's index in place at each look-up. `apps` and `digests` must
// outlive this; safe from any thread.

#include "Platform/AppIdentity/AppIdentitySource.h"
#include "Platform/AppIdentity/EmbeddedAppIdentity.h"
#include "Platform/AppIdentity/ExecutableDigests.h"
#include "Platform/AppIdentity/InstalledApps.h"
#include "Platform/AppIdentity/InstalledAppsWatch.h"

#include <functional>
#include <memory>

namespace mirelund::platform {

class DesktopAppIdentity final : public AppIdentitySource {
public:
    DesktopAppIdentity(const InstalledApps& apps, ExecutableDigests& digests)
        : apps_([&apps] { return std::shared_ptr<const InstalledApps>(std::shared_ptr<void>(), &apps); }),
          digests_(digests) {}
    DesktopAppIdentity(const InstalledAppsWatch& apps, ExecutableDigests& digests)
        : apps_([&apps] { return apps.current(); }), digests_(digests) {}

    [[nodiscard]] std::optional<SigningIdentity> identityOf(const ProcessToken& token) const override;

private:
    std::function<std::shared_ptr<const InstalledApps>()> apps_;
    ExecutableDigests& digests_;
    EmbeddedAppIdentity embedded_;
};

} // namespace mirelund::platform
