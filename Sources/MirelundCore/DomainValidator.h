#pragma once

#include "MirelundCore/DaemonError.h"

#include <expected>
#include <span>
#include <string>
#include <vector>

namespace mirelund {

// The one gate every list of host names passes before it is blocked: checks and normalises (lower-cased,
// repeats dropped, order of first appearance kept). Failures are `invalidDomain` or `tooManyDomains`.
namespace DomainValidator {
inline constexpr std::size_t maxDomains = 500;
inline constexpr std::size_t maxLength = 253;
inline constexpr std::size_t maxLabelLength = 63;

[[nodiscard]] std::expected<std::vector<std::string>, DaemonError> validate(std::span<const std::string> domains);
} // namespace DomainValidator

} // namespace mirelund
