#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace mirelund::platform {

// Where the daemon's registration with the service manager stands.
enum class ServiceStatus {
    notRegistered,
    enabled,
    // Installed, but not allowed to run until an administrator enables it again.
    requiresApproval,
    // The bundle lacks the units to register.
    notFound,
    // An answer this system does not know.
    other,
};

// The domain of the service manager's own refusals; code 1 is the administrator's approval not given.
inline constexpr std::string_view kServiceErrorDomain = "SMAppServiceErrorDomain";
inline constexpr std::int64_t kServiceNotPermitted = 1;

// Why registering or unregistering failed, as the caller may show it.
struct ServiceError {
    std::string domain;
    std::int64_t code = 0;
    std::string description;

    bool operator==(const ServiceError&) const = default;
};

// Registers the root daemon with the system's service manager, and reads back where it stands. Each call asks
// the system afresh and may block while it answers, unregistering until it is done, registering until an
// administrator has answered the request for approval. Failures are values.
class ServiceManager {
public:
    virtual ~ServiceManager() = default;
    [[nodiscard]] virtual ServiceStatus status() = 0;
    [[nodiscard]] virtual std::expected<void, ServiceError> registerDaemon() = 0;
    [[nodiscard]] virtual std::expected<void, ServiceError> unregisterDaemon() = 0;
};

} // namespace mirelund::platform
