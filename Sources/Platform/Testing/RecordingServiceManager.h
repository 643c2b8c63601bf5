#pragma once

#include "Platform/Services/ServiceManager.h"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::platform::testing {

// A service manager that answers what the test set and records each call ("status", "register",
// "unregister") in order. A registration or unregistration that succeeds moves the status to the one set for
// after it, when one was, as the system's bookkeeping would.
class RecordingServiceManager final : public ServiceManager {
public:
    ServiceStatus currentStatus = ServiceStatus::notRegistered;
    std::expected<void, ServiceError> registerAnswer;
    std::expected<void, ServiceError> unregisterAnswer;
    std::optional<ServiceStatus> statusAfterRegister;
    std::optional<ServiceStatus> statusAfterUnregister;
    std::vector<std::string> calls;

    [[nodiscard]] ServiceStatus status() override {
        calls.emplace_back("status");
        return currentStatus;
    }
    [[nodiscard]] std::expected<void, ServiceError> registerDaemon() override {
        calls.emplace_back("register");
        if (registerAnswer && statusAfterRegister) currentStatus = *statusAfterRegister;
        return registerAnswer;
    }
    [[nodiscard]] std::expected<void, ServiceError> unregisterDaemon() override {
        calls.emplace_back("unregister");
        if (unregisterAnswer && statusAfterUnregister) currentStatus = *statusAfterUnregister;
        return unregisterAnswer;
    }
};

} // namespace mirelund::platform::testing
