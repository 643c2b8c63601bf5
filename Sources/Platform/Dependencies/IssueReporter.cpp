/*
 * Builds a reporter that carries its own logger, and words the issue for an operation left
 * unsupplied.
 */
#include "Platform/Dependencies/IssueReporter.h"

namespace mirelund::platform {

IssueReporter reportingTo(Logger log) {
    return [log = std::move(log)](std::string_view issue) { log.fault(issue); };
}

std::string unimplementedIssue(std::string_view operation) { return "Unimplemented: '" + std::string(operation) + "'"; }

} // namespace mirelund::platform
