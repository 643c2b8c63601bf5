#pragma once

#include "Platform/Dependencies/IssueReporter.h"

namespace mirelund::app {

// Hears of a client operation that a test or preview called without supplying it.
using platform::IssueReporter;
// "Unimplemented: 'DaemonSessionClient.startSession'".
using platform::unimplementedIssue;

} // namespace mirelund::app
