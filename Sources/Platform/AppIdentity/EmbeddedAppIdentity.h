#pragma once

#include "Platform/AppIdentity/AppIdentitySource.h"

namespace mirelund::platform {

// Our own programs, by the identity record built into them: a process whose executable is installed by root
// (see InstalledByRoot.h) and carries a well-formed record has the record's identifier and team. The process
// must still be the token's — same pid, same start time — after its executable was opened, so a pid reused
// meanwhile is never given the identity of the process that held it before. Any other process has no
// identity here.
class EmbeddedAppIdentity final : public AppIdentitySource {
public:
    [[nodiscard]] std::optional<SigningIdentity> identityOf(const ProcessToken& token) const override;
};

} // namespace mirelund::platform
