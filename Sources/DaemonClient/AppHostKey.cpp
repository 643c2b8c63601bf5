/*
 * Supplies the application's host in two forms built on the same live class, which differ only in
 * the quit callback they hand it: one signals this process, the other calls the issue reporter.
 */
#include "DaemonClient/AppHostKey.h"

#include "DaemonClient/Unimplemented.h"
#include "Platform/AppHost/LiveAppHost.h"

#include <csignal>
#include <unistd.h>

namespace mirelund::app {

AppHostKey::Value AppHostKey::liveValue(const platform::DependencyValues&) {
    return std::make_shared<platform::LiveAppHost>([] { ::kill(::getpid(), SIGTERM); });
}

AppHostKey::Value AppHostKey::testValue(const platform::DependencyValues& values) {
    return std::make_shared<platform::LiveAppHost>(
        [reportIssue = values.issueReporter()] { reportIssue(unimplementedIssue("AppHost.terminate")); });
}

} // namespace mirelund::app
