/*
 * Turns doorbell callbacks into a stream that a coroutine can read. Asking for rings registers a
 * listener on the given queue, and its callback puts an empty element into the stream's feed. The
 * registration is tied to the stream, so the reader needs no separate call to stop listening. The
 * substitutes hand out a stream that is finished beforehand.
 */
#include "DaemonClient/SessionDoorbellClient.h"

#include "DaemonClient/AppEnvironment.h"
#include "MirelundCore/Identities.h"

#include <fmt/format.h>

#include <memory>
#include <string>

namespace mirelund::app {

namespace {

[[nodiscard]] platform::AsyncStream<SessionDoorbellClient::Ring> ended() {
    auto [stream, feed] = platform::makeStream<SessionDoorbellClient::Ring>(1);
    feed.finish();
    return std::move(stream);
}

} // namespace

SessionDoorbellClient SessionDoorbellClient::live(platform::Doorbells doorbells, platform::SerialQueue& queue,
                                                  platform::Logger log, std::string_view name) {
    return {[doorbells = std::move(doorbells), &queue, log = std::move(log), name = std::string(name)] {
        // One slot is enough because a ring carries no data: three rings during one slow read
        // leave one pending element, which still prompts the next read.
        auto [stream, feed] = platform::makeStream<Ring>(1);
        auto listener = doorbells.listen(name, queue, [feed] { feed.yield(Ring{}); });
        if (!listener) {
            log.error(fmt::format("could not listen for the daemon's doorbell: notify status {}",
                                  static_cast<unsigned>(listener.error().code)));
            // Without a listener nothing would yield, so finishing lets the reader's loop end
            // instead of waiting for a ring that cannot come.
            feed.finish();
            return std::move(stream);
        }
        // The listener's deliveries hold the feed; the stream's end lets the listener go, which breaks the cycle.
        feed.onTermination(
            [held = std::make_shared<platform::DoorbellListener>(std::move(*listener))]() mutable { held.reset(); });
        return std::move(stream);
    }};
}

SessionDoorbellClient SessionDoorbellClient::unimplemented(IssueReporter reportIssue) {
    return {[reportIssue = std::move(reportIssue)] {
        reportIssue(unimplementedIssue("SessionDoorbellClient.rings"));
        return ended();
    }};
}

SessionDoorbellClient SessionDoorbellClient::test() {
    return {[] { return ended(); }};
}

SessionDoorbellClient SessionDoorbellClient::liveValue(const platform::DependencyValues& values) {
    const auto environment = values[appEnvironment];
    return live(platform::Doorbells(environment.root), values.mainQueue(), environment.logger("session-doorbell"),
                DaemonIdentity::sessionChangedNotification);
}

} // namespace mirelund::app
