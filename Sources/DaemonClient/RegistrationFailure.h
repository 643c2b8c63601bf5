#pragma once

#include "Platform/Services/ServiceManager.h"

#include <cstdint>
#include <string>

namespace mirelund::app {

// Why registering or unregistering the daemon failed: the administrator's refusal, or anything else with the
// system's domain, code and sentence.
struct RegistrationFailure {
    enum class Kind { permissionDenied, other };

    Kind kind = Kind::other;
    std::string domain;    // only for other
    std::int64_t code = 0; // only for other
    std::string message;

    [[nodiscard]] static RegistrationFailure permissionDenied(std::string message) {
        return {Kind::permissionDenied, {}, 0, std::move(message)};
    }
    [[nodiscard]] static RegistrationFailure other(std::string domain, std::int64_t code, std::string message) {
        return {Kind::other, std::move(domain), code, std::move(message)};
    }
    // The service manager's refusal (its domain, code 1) is the administrator's; everything else is `other`.
    [[nodiscard]] static RegistrationFailure classify(const platform::ServiceError& error);
    // As the log shows it: "permissionDenied(message: \"…\")", "other(domain: \"…\", code: 2, message: \"…\")".
    [[nodiscard]] std::string describe() const;

    bool operator==(const RegistrationFailure&) const = default;
};

} // namespace mirelund::app
