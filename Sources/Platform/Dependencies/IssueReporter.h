#pragma once

#include "Platform/Log/Logger.h"

#include <functional>
#include <string>
#include <string_view>

namespace mirelund::platform {

// Hears of a mistake in how the program is put together rather than a failure of the world: an operation
// that a substitute left unsupplied, or a shared object resolved where it should have been injected. It
// never stops the caller, who goes on with a neutral answer.
using IssueReporter = std::function<void(std::string_view issue)>;

// Writes each issue to `log` at fault level, so that a test reads it from its capture sink.
[[nodiscard]] IssueReporter reportingTo(Logger log);

// "Unimplemented: 'SessionDoorbellClient.rings'" for the operation "SessionDoorbellClient.rings".
[[nodiscard]] std::string unimplementedIssue(std::string_view operation);

} // namespace mirelund::platform
