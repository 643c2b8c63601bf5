#pragma once

// The one door by which a start or a question from outside the application's windows (the `mirelund` command,
// the desktop actions, a widget press) reaches the daemon and the session monitor. A record of replaceable
// operations with three flows on top; the flows decide nothing themselves (IntentStart, TimeLeft decide) and
// keep no state: what outlives a flow lives in the session monitor.
//
// Order of a start: the request alone; the component's installation (no daemon call unless it is enabled);
// health, session and readings; the decision; the question, when the request asks first; a second health read
// and fresh readings; the recheck (and the deadline, for a widget); the same start call the popover makes, so
// the monitor adopts the session and the started lists are remembered; the reply.
//
// Failures are values: a refused start is an `IntentRefused` carrying its sentence; a question the person
// declined is `IntentDeclined`, after which nothing was sent. Only cancellation leaves as an exception.
// The flows and the operations marked main run on the main queue, where the application's models live.

#include "AppFeature/Intents/IntentStart.h"
#include "AppFeature/Intents/TimeLeft.h"
#include "DaemonClient/DaemonInstallationStatus.h"
#include "DaemonClient/DaemonSessionClient.h"
#include "DaemonClient/SessionCalls.h"
#include "DaemonClient/SessionMonitor.h"
#include "DaemonClient/StartedLists.h"
#include "DaemonClient/Unimplemented.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Preferences/SharedValues.h"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <functional>
#include <string>
#include <variant>

namespace mirelund::app {

// The person said no to the question, or could not be asked; nothing was started.
struct IntentDeclined {
    std::string reason;

    bool operator==(const IntentDeclined&) const = default;
};

struct IntentSessionClient {
    std::function<DaemonInstallationStatus()> installationStatus;
    std::function<boost::asio::awaitable<DaemonResult<DaemonHealth>>()> healthCheck;
    std::function<void(const DaemonHealth&)> daemonReported;          // main
    std::function<boost::asio::awaitable<void>()> daemonAnswered;     // main
    std::function<void()> daemonRefused;                              // main
    std::function<boost::asio::awaitable<SessionRead>()> readSession; // main
    std::function<IntentStart::Readings()> readings;                  // main
    DaemonSessionClient::StartSession startSession;
    std::function<void(const SessionState&)> adopt;              // main
    std::function<void(platform::Duration)> startWentUnanswered; // main
    // Where a start remembers its lists, as every start does.
    std::function<StartedListsPreference()> startedLists;

    using Confirm = std::function<boost::asio::awaitable<std::expected<void, IntentDeclined>>(std::string question)>;
    using StartFailure = std::variant<IntentRefused, IntentDeclined>;

    // The sentence to show, once the session started.
    [[nodiscard]] boost::asio::awaitable<std::expected<std::string, StartFailure>> start(IntentStart::Request request,
                                                                                         Confirm confirm) const;
    // The armed choice of a widget press, refused with `tooLate` when the readings right before sending show
    // `startBy` reached.
    [[nodiscard]] boost::asio::awaitable<std::expected<void, IntentRefused>>
    start(WidgetPress::Armed widget, Date startBy, IntentStart::ChoiceDigest digest) const;
    [[nodiscard]] boost::asio::awaitable<std::expected<TimeLeft::Answer, TimeLeft::CannotTell>> timeLeft() const;

    // The shared health read and start call, over this record's own operations.
    [[nodiscard]] SessionCalls calls() const;

    // Each operation reports itself; then `notRegistered`, a failed health check and start, an unknown session,
    // the unread readings, and nothing.
    [[nodiscard]] static IntentSessionClient unimplemented(const platform::DependencyValues& registry);
    // Over the registry's registrar, daemon session client, session monitor, list store, build, time source
    // and `shared` preferences, each taken when its operation runs; sentences in `locale`.
    [[nodiscard]] static IntentSessionClient live(platform::DependencyValues values, platform::SharedValues& shared,
                                                  std::string locale);

    // The record is its own registry key; the application's entry puts the live form in place.
    using Value = IntentSessionClient;
    [[nodiscard]] static IntentSessionClient liveValue(const platform::DependencyValues& values) {
        return unimplemented(values);
    }
};
inline constexpr platform::Dependency<IntentSessionClient> intentSession;

} // namespace mirelund::app
