/*
 * Sorts a service error into a refusal or any other failure, and words either for the log.
 */
#include "DaemonClient/RegistrationFailure.h"

#include <fmt/format.h>

namespace mirelund::app {

RegistrationFailure RegistrationFailure::classify(const platform::ServiceError& error) {
    // Both must match, since codes have meaning only within their domain: the same number from
    // another domain stays `other`.
    if (error.domain == platform::kServiceErrorDomain && error.code == platform::kServiceNotPermitted) {
        return permissionDenied(error.description);
    }
    return other(error.domain, error.code, error.description);
}

std::string RegistrationFailure::describe() const {
    if (kind == Kind::permissionDenied) return fmt::format("permissionDenied(message: \"{}\")", message);
    return fmt::format("other(domain: \"{}\", code: {}, message: \"{}\")", domain, code, message);
}

} // namespace mirelund::app
