#pragma once

#include "Platform/AppIdentity/ProcessToken.h"

#include <optional>
#include <string>

namespace mirelund::platform {

// The signing identity of the code a process runs.
struct SigningIdentity {
    std::string identifier;
    std::optional<std::string> team;

    bool operator==(const SigningIdentity&) const = default;
};

// Names the code behind an audit token. Nothing when the process is gone, its code cannot be read, or carries
// no identity that can be trusted. Safe from any thread, many at once; may take its time (it reads files).
class AppIdentitySource {
public:
    virtual ~AppIdentitySource() = default;
    [[nodiscard]] virtual std::optional<SigningIdentity> identityOf(const ProcessToken& token) const = 0;
};

} // namespace mirelund::platform
