/*
 * Turns the platform's notification centre into the set of callable operations that is the client,
 * in live, unimplemented, test and preview forms. The live operations are plain lambdas that hand
 * their arguments to coroutines, which own the centre and the data for as long as they run.
 * Permission readings also flow through a stream, fed by one read at the start and one after an
 * activation, with a small mutex-guarded state keeping those reads from overlapping. Weekly
 * warnings are recognised purely by the form of their identifiers, which is how a new plan finds
 * the old one to remove.
 */
#include "DaemonClient/UserNotificationClient.h"

#include "DaemonClient/AppHostKey.h"
#include "DaemonClient/NotificationCentreKey.h"
#include "MirelundCore/Uuid.h"
#include "Platform/AppHost/DesktopSettings.h"

#include <charconv>
#include <limits>
#include <mutex>

namespace mirelund::app {

namespace {

using platform::NotificationAuthorization;
using Permissions = platform::AsyncStream<NotificationPermission>;

constexpr auto kUnbounded = std::numeric_limits<std::size_t>::max();

// The switch has no default, and `authorized` leaves it for the return below. An authorization
// added to the platform without a case here would therefore be reported as allowed.
NotificationPermission permissionOf(NotificationAuthorization authorization) {
    switch (authorization) {
    case NotificationAuthorization::notDetermined: return NotificationPermission::notAsked;
    case NotificationAuthorization::denied: return NotificationPermission::denied;
    case NotificationAuthorization::authorized: break;
    }
    return NotificationPermission::allowed;
}

// Finished before it is handed out, so a reader meets the end at once instead of waiting for a
// value. The explicit move is needed because a structured binding is not moved implicitly on
// return.
Permissions endedPermissions() {
    auto [stream, feed] = platform::makeStream<NotificationPermission>(1);
    feed.finish();
    return std::move(stream);
}

// One stream's reads: an activation during a read asks for one more read after it, never for a pile of them.
struct PermissionReads : std::enable_shared_from_this<PermissionReads> {
    PermissionReads(std::shared_ptr<platform::NotificationCentre> source,
                    platform::StreamFeed<NotificationPermission> feeding)
        : centre(std::move(source)), feed(std::move(feeding)) {}

    std::shared_ptr<platform::NotificationCentre> centre;
    platform::StreamFeed<NotificationPermission> feed;
    // Guards the three flags below, which are touched by the caller that opens the stream, by the
    // main queue, by the centre's completion and by the stream's termination.
    std::mutex mutex;
    // True from the tick that starts a read until a completion finds nothing more to do, including
    // across a repeated read.
    bool reading = false;
    // A flag and not a count: three ticks during one read still lead to a single further read.
    bool again = false;
    // Set once when the stream ends and never cleared. A read already under way still completes,
    // but no other follows it.
    bool stopped = false;

    void tick() {
        {
            std::lock_guard lock(mutex);
            if (stopped) return;
            if (reading) {
                again = true;
                return;
            }
            reading = true;
        }
        // Called with the mutex released, because the completion locks it too and would deadlock
        // if the centre ran it inside this call.
        read();
    }
    void read() {
        // The completion holds the record itself, so the record outlives the stream's other
        // holders until the answer arrives. This needs the record to be owned by a shared_ptr.
        centre->authorization([self = shared_from_this()](NotificationAuthorization authorization) {
            // Yielded while `reading` is still true: a tick arriving now only sets `again`, so a
            // later reading cannot overtake this one.
            self->feed.yield(permissionOf(authorization));
            {
                std::lock_guard lock(self->mutex);
                // Looking at `again` and clearing `reading` happen under one lock. Were they
                // separate, a tick between them could set `again` with no read left to notice it.
                if (!self->again || self->stopped) {
                    self->reading = false;
                    return;
                }
                // Cleared before the next read starts, so an activation during that read can ask
                // for yet another.
                self->again = false;
            }
            self->read();
        });
    }
};

// The operations' coroutines take what they use as parameters, so their frames own it: the record that started
// one may be gone before it ends.
boost::asio::awaitable<void> notified() { co_return; }
// The result type follows the argument: `answered(false)` gives an awaitable of bool, as
// `requestAuthorization` must return.
template <typename T>
boost::asio::awaitable<T> answered(T value) {
    co_return value;
}

boost::asio::awaitable<NotificationPermission> readPermission(std::shared_ptr<platform::NotificationCentre> centre) {
    co_return permissionOf(co_await centre->authorization());
}

boost::asio::awaitable<bool> askAuthorization(std::shared_ptr<platform::NotificationCentre> centre) {
    const auto granted = co_await centre->requestAuthorization();
    // A request that brought back no answer counts as not granted, the same as a refusal.
    co_return granted&&* granted;
}

// The old warnings are removed before the first new one is added. In the other order the removal
// would also take new warnings, since their identifiers have the same form. An empty plan just
// clears the weekly warnings.
boost::asio::awaitable<void> replacePlan(std::shared_ptr<platform::NotificationCentre> centre,
                                         std::vector<PlannedNotification> plan) {
    std::vector<std::string> weekly;
    for (auto& identifier : centre->pendingIdentifiers()) {
        if (isWeeklyWarningIdentifier(identifier)) weekly.push_back(std::move(identifier));
    }
    centre->removePending(weekly);
    for (auto& planned : plan) {
        // Made before the wait, as Platform/Runtime/CoroutineShape.h says.
        platform::NotificationRequest request{
            std::move(planned.id), std::move(planned.title), std::move(planned.body),
            platform::InterruptionLevel::active,
            platform::CalendarTrigger{planned.weekday, planned.hour, planned.minute, true}};
        // One refused warning does not keep the others from being planned.
        (void)co_await centre->add(std::move(request));
    }
}

boost::asio::awaitable<void> postNotice(std::shared_ptr<platform::NotificationCentre> centre,
                                        platform::NotificationRequest request) {
    // A notice the centre refuses is dropped: the caller has nothing to do about it.
    (void)co_await centre->add(std::move(request));
}

template <typename Notice>
std::function<boost::asio::awaitable<void>(Notice)> poster(std::shared_ptr<platform::NotificationCentre> centre,
                                                           platform::InterruptionLevel level) {
    // This lambda is not a coroutine: it builds the request and passes it with the centre to
    // `postNotice`, whose frame keeps both, so the awaitable does not depend on the closure
    // surviving.
    return [centre = std::move(centre), level](Notice notice) {
        return postNotice(centre, {std::move(notice.id), std::move(notice.title), std::move(notice.body), level, {}});
    };
}

// The report is made when the operation is called, not when its result is awaited. `operation` is
// kept as a view, so it must refer to text that outlives the client, such as a string literal.
template <typename Argument>
std::function<boost::asio::awaitable<void>(Argument)> reportingNotice(IssueReporter reportIssue,
                                                                      std::string_view operation) {
    return [reportIssue = std::move(reportIssue), operation](Argument) {
        reportIssue(unimplementedIssue(operation));
        return notified();
    };
}

} // namespace

bool isWeeklyWarningIdentifier(std::string_view identifier) {
    // A UUID contains dashes itself, so only the last one can separate the weekday. A bare UUID is
    // split inside its own text, and the shortened front part is no UUID.
    const auto dash = identifier.rfind('-');
    if (dash == std::string_view::npos || !Uuid::parse(identifier.substr(0, dash))) return false;
    auto weekday = identifier.substr(dash + 1);
    // `from_chars` does not accept a leading plus, so one is taken off here: "+3" reads as 3,
    // while "++3" still fails.
    if (weekday.starts_with('+')) weekday.remove_prefix(1);
    int value = 0;
    const auto* end = weekday.data() + weekday.size();
    const auto parsed = std::from_chars(weekday.data(), end, value);
    // The whole piece must be consumed: "3" and "03" pass, "3x" stops early and fails, "0" and "8"
    // are out of range, and a number too large for int comes back as an error.
    return !weekday.empty() && parsed.ec == std::errc{} && parsed.ptr == end && value >= 1 && value <= 7;
}

// `main` is captured by reference, so the queue must outlive the client and the streams it has
// given out; the centre and host are shared.
UserNotificationClient UserNotificationClient::live(std::shared_ptr<platform::NotificationCentre> centre,
                                                    std::shared_ptr<platform::AppHost> host,
                                                    platform::SerialQueue& main, std::function<void()> openSettings) {
    UserNotificationClient client;
    client.permission = [centre] { return readPermission(centre); };
    client.permissionUpdates = [centre, host, &main] {
        auto [stream, feed] = platform::makeStream<NotificationPermission>(kUnbounded);
        auto reads = std::make_shared<PermissionReads>(centre, feed);
        // The first read starts here without waiting for the main queue to add the observer.
        reads->tick();
        // The host lives on the main queue: the observer is added and removed there.
        auto observation = std::make_shared<platform::HostObservation>();
        main.post([host, reads, observation] {
            *observation = host->observe(platform::ActivationEvent::becameActive, [reads] { reads->tick(); });
        });
        // `stopped` is set at once so that late activations start no read. The release is posted
        // behind the task that adds the observer, so even a stream ended immediately has its
        // observer added first and then removed.
        feed.onTermination([reads, observation, &main] {
            {
                std::lock_guard lock(reads->mutex);
                reads->stopped = true;
            }
            main.post([observation] { *observation = {}; });
        });
        return std::move(stream);
    };
    client.requestAuthorization = [centre] { return askAuthorization(centre); };
    client.replacePending = [centre](std::vector<PlannedNotification> plan) {
        return replacePlan(centre, std::move(plan));
    };
    client.postLastCall = poster<LastCallNotification>(centre, platform::InterruptionLevel::timeSensitive);
    client.postBreak = poster<BreakNotification>(centre, platform::InterruptionLevel::active);
    client.postSessionEnd = poster<SessionEndNotification>(centre, platform::InterruptionLevel::active);
    client.openSystemSettings = std::move(openSettings);
    return client;
}

UserNotificationClient UserNotificationClient::unimplemented(IssueReporter reportIssue) {
    UserNotificationClient client;
    client.permission = [reportIssue] {
        reportIssue(unimplementedIssue("UserNotificationClient.permission"));
        return answered(NotificationPermission::denied);
    };
    client.permissionUpdates = [reportIssue] {
        reportIssue(unimplementedIssue("UserNotificationClient.permissionUpdates"));
        return endedPermissions();
    };
    client.requestAuthorization = [reportIssue] {
        reportIssue(unimplementedIssue("UserNotificationClient.requestAuthorization"));
        return answered(false);
    };
    client.replacePending =
        reportingNotice<std::vector<PlannedNotification>>(reportIssue, "UserNotificationClient.replacePending");
    client.postLastCall = reportingNotice<LastCallNotification>(reportIssue, "UserNotificationClient.postLastCall");
    client.postBreak = reportingNotice<BreakNotification>(reportIssue, "UserNotificationClient.postBreak");
    client.postSessionEnd =
        reportingNotice<SessionEndNotification>(reportIssue, "UserNotificationClient.postSessionEnd");
    client.openSystemSettings = [reportIssue] {
        reportIssue(unimplementedIssue("UserNotificationClient.openSystemSettings"));
    };
    return client;
}

UserNotificationClient UserNotificationClient::test(IssueReporter reportIssue) {
    // Starts from the reporting form and replaces chosen operations. An operation added to the
    // client and to `unimplemented` keeps reporting in tests until it is given a quiet form here.
    auto client = unimplemented(std::move(reportIssue));
    client.permission = [] { return answered(NotificationPermission::denied); };
    client.requestAuthorization = [] { return answered(false); };
    client.replacePending = [](std::vector<PlannedNotification>) { return notified(); };
    client.postLastCall = [](LastCallNotification) { return notified(); };
    client.postBreak = [](BreakNotification) { return notified(); };
    client.postSessionEnd = [](SessionEndNotification) { return notified(); };
    return client;
}

UserNotificationClient UserNotificationClient::preview() {
    UserNotificationClient client;
    client.permission = [] { return answered(NotificationPermission::allowed); };
    client.permissionUpdates = [] {
        // Room for one value is enough, as the single permission is yielded before anyone can read
        // it.
        auto [stream, feed] = platform::makeStream<NotificationPermission>(1);
        feed.yield(NotificationPermission::allowed);
        feed.finish();
        return std::move(stream);
    };
    client.requestAuthorization = [] { return answered(false); };
    client.replacePending = [](std::vector<PlannedNotification>) { return notified(); };
    client.postLastCall = [](LastCallNotification) { return notified(); };
    client.postBreak = [](BreakNotification) { return notified(); };
    client.postSessionEnd = [](SessionEndNotification) { return notified(); };
    client.openSystemSettings = [] {};
    return client;
}

UserNotificationClient UserNotificationClient::liveValue(const platform::DependencyValues& values) {
    // The desktop has no page of one application's notification settings; its settings program's notification
    // panel is the nearest, where a known one is installed.
    auto openSettings = [] {
        // Looked up on each call, so a settings program installed while the application runs is
        // found; with none, the call does nothing.
        if (const auto settings = platform::DesktopSettings::installed({"/usr/bin"})) {
            settings->open(platform::SettingsPanel::notifications);
        }
    };
    return live(values[notificationCentre], values[appHost], values.mainQueue(), openSettings);
}

} // namespace mirelund::app
