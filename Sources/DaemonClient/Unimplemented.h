#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace mirelund::app {

// Hears of a client operation that a test or preview called without supplying it.
using IssueReporter = std::function<void(std::string_view)>;

// "Unimplemented: 'DaemonSessionClient.startSession'".
[[nodiscard]] inline std::string unimplementedIssue(std::string_view operation) {
    return "Unimplemented: '" + std::string(operation) + "'";
}

} // namespace mirelund::app
