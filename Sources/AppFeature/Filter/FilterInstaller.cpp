/*
 * Installs, switches, updates and removes the network filter through the system extension and the
 * filter configuration, and keeps what it last read of both in observed values from which step()
 * is derived. Most actions go through run(), which cancels the previous request and starts a
 * numbered task; carryOut() picks the sequence, and perform() feeds each system answer to the
 * request's state and runs the effects that come back. Switching on also waits in confirmStarted()
 * for a verdict on the start. turnOff() and removeForUninstall() bypass run() and work on the
 * caller's task.
 */
#include "AppFeature/Filter/FilterInstaller.h"

#include "AppFeature/Shell/AppPreferences.h"
#include "DaemonClient/AppEnvironment.h"
#include "DaemonClient/TimeSourceKey.h"
#include "MirelundCore/Identities.h"
#include "Platform/Preferences/InMemoryPreferencesDomain.h"
#include "Platform/Runtime/Cancellation.h"
#include "Platform/Runtime/Within.h"

#include <boost/asio/this_coro.hpp>

#include <fmt/format.h>

#include <limits>

namespace mirelund::app {

namespace {

using namespace std::chrono_literals;
using Effect = FilterRequest::Effect;
using Kind = FilterRequest::Kind;

// Limits one health read, not the whole wait: a look that times out costs 2 s plus the 500 ms
// pause, so looks are then about 2.5 s apart.
constexpr auto kHealthReadLimit = 2s;
constexpr auto kPause = 500ms;

// Request tasks switch off throwing on cancellation, so a step learns of it by asking here.
[[nodiscard]] boost::asio::awaitable<bool> wasCancelled() {
    const auto state = co_await boost::asio::this_coro::cancellation_state;
    co_return state.cancelled() != boost::asio::cancellation_type::none;
}

// Sleeps on `clock`; false when the sleep ended early because the task was cancelled.
[[nodiscard]] boost::asio::awaitable<bool> pause(const platform::TaskQueue& clock, platform::Duration length) {
    // Turned into a result so that a throw cannot leave confirmStarted's loop; that caller drops
    // the result and asks wasCancelled() instead.
    try {
        co_await clock.sleep(length);
    } catch (...) { co_return false; }
    co_return true;
}

[[nodiscard]] std::string_view kindName(Kind kind) { return kind == Kind::activate ? "activation" : "deactivation"; }

[[nodiscard]] std::string joined(const std::vector<FilterExtensionProperties>& copies) {
    if (copies.empty()) return "nothing installed";
    std::string text;
    // The separator goes before each entry but the first, so two copies read "a; b".
    for (const auto& copy : copies) text += (text.empty() ? "" : "; ") + copy.summary();
    return text;
}

} // namespace

// Members are initialised in declaration order, so dependencies_ has to be declared before
// offerDeclined_, which reads from it.
FilterInstaller::FilterInstaller(Dependencies dependencies)
    : dependencies_(std::move(dependencies)), offerDeclined_(dependencies_.sharedValues, filterOfferDeclined) {}

FilterStep FilterInstaller::step() const {
    return FilterStep::from(request_.get(), installedExtension_.get(), configuration_.get());
}

// Reading.

boost::asio::awaitable<void> FilterInstaller::refresh() { co_await readAll(); }

boost::asio::awaitable<void> FilterInstaller::refreshConfiguration() { co_await readConfiguration(); }

// The order matters: the update decision uses the configuration and the installed version that the
// two reads before it store.
boost::asio::awaitable<void> FilterInstaller::readAll() {
    co_await readConfiguration();
    co_await readExtension();
    co_await askForUpdateIfNeeded();
}

// A failed read keeps the last known configuration and only records the error. A successful one
// leaves an earlier error standing; setFiltering() and removeConfiguration() clear it when they
// succeed.
boost::asio::awaitable<void> FilterInstaller::readConfiguration() {
    auto read = dependencies_.filter.configuration();
    const auto found = co_await std::move(read);
    if (found) configuration_.set(*found);
    else configurationError_.set(found.error().description);
}

boost::asio::awaitable<void> FilterInstaller::readExtension() {
    auto read = dependencies_.systemExtension.properties();
    const auto copies = co_await std::move(read);
    if (copies) {
        installedExtension_.set(filterExtension(*copies));
        installedVersion_.set(enabledVersion(*copies));
        dependencies_.log.notice(fmt::format("extension read: {}", joined(*copies)));
    } else {
        // Unlike the configuration, the extension does not keep its last value: a failed read
        // makes it unknown and drops the version, so no update is decided on old data.
        installedExtension_.set(FilterExtension::unknown);
        installedVersion_.set(std::nullopt);
        dependencies_.log.error(fmt::format("extension read failed: {}", copies.error().description));
    }
}

boost::asio::awaitable<FilterUpdate::Session> FilterInstaller::sessionAnswer() {
    auto read = dependencies_.daemon.currentSession();
    const auto session = co_await std::move(read);
    // A failed read is told apart from an idle daemon, so that the update decision does not take
    // silence for the end of a session.
    if (!session) co_return FilterUpdate::Session::unknown;
    co_return *session ? FilterUpdate::Session::running : FilterUpdate::Session::idle;
}

boost::asio::awaitable<void> FilterInstaller::askForUpdateIfNeeded() {
    const auto bundled = dependencies_.systemExtension.bundledVersion();
    // First decided as if no session ran, which needs no daemon call; the daemon is asked only
    // when an update would follow from that.
    const auto worthAsking = FilterUpdate::decide(installedVersion_.get(), bundled, configuration_.get(),
                                                  request_.get(), askedForUpdate_, FilterUpdate::Session::idle);
    if (worthAsking.replaceWith) {
        const auto session = co_await sessionAnswer();
        // Decided afresh with the real answer, since the observed values may have changed during
        // the wait.
        const auto update = FilterUpdate::decide(installedVersion_.get(), bundled, configuration_.get(), request_.get(),
                                                 askedForUpdate_, session);
        if (update.replaceWith) {
            // Passed to each later decision as the mark that this installer has asked, and set
            // before run() so that a following readAll() already sees it.
            askedForUpdate_ = true;
            dependencies_.log.notice(fmt::format("installed {}, bundled {}: asking macOS for the new build",
                                                 installedVersion_.get().value_or("-"), *update.replaceWith));
            run({Operation::Kind::update, *update.replaceWith});
        } else {
            dependencies_.log.notice(fmt::format("a newer filter is bundled, but the daemon says {}: waiting for the "
                                                 "session to end",
                                                 FilterUpdate::caseName(session)));
        }
    }
}

// Signals are handled one at a time: the next is not taken until readAll() has finished. The loop
// ends with its stream. A function pointer suffices because the lambdas passed in capture nothing.
template <typename Stream>
boost::asio::awaitable<void> FilterInstaller::follow(Stream (*open)(const FilterInstaller&)) {
    auto stream = open(*this);
    while (auto signal = co_await stream.next()) co_await readAll();
}

// Runs until all three streams have ended, so the caller gives it a task of its own. The
// coroutines hold a plain pointer to the installer, which must outlive them.
boost::asio::awaitable<void> FilterInstaller::observeChanges() {
    using Signals = platform::AsyncStream<std::monostate>;
    platform::TaskGroup streams(dependencies_.clock, dependencies_.log);
    streams.spawn("filter configuration changes",
                  follow<Signals>([](const FilterInstaller& self) { return self.dependencies_.filter.changes(); }));
    streams.spawn("filter extension changes", follow<Signals>([](const FilterInstaller& self) {
                      return self.dependencies_.systemExtension.changes();
                  }));
    streams.spawn("activations", follow<Signals>([](const FilterInstaller& self) {
                      return self.dependencies_.application.activations();
                  }));
    co_await streams.join();
}

platform::AsyncStream<std::monostate> FilterInstaller::comeForwardRequests() {
    auto [stream, feed] = platform::makeStream<std::monostate>(std::numeric_limits<std::size_t>::max());
    // There is one listener at a time: a second call ends the first caller's stream before its own
    // feed takes over.
    if (comeForward_) comeForward_->finish();
    comeForward_ = feed;
    return std::move(stream);
}

// Actions.

void FilterInstaller::turnOn() {
    // Asking for the filter withdraws an earlier refusal of the offer; remove() and turnOff()
    // record one instead.
    offerDeclined_.set(false);
    personStartedRequest_ = true;
    run({Operation::Kind::turnOn, {}});
}

void FilterInstaller::coverSafari() {
    offerDeclined_.set(false);
    // Set before the task starts, because the comeForward effect reads it to tell a person's
    // request from an automatic update.
    personStartedRequest_ = true;
    run({Operation::Kind::coverSafari, {}});
}

void FilterInstaller::remove() {
    offerDeclined_.set(true);
    personStartedRequest_ = true;
    run({Operation::Kind::remove, {}});
}

void FilterInstaller::declineOffer() { offerDeclined_.set(true); }

void FilterInstaller::perform(const FilterStep::Action& action) {
    using Case = FilterStep::Action::Case;
    switch (action.is) {
    case Case::turnOn: turnOn(); break;
    case Case::coverSafari: coverSafari(); break;
    case Case::tryAgain:
        // The failed request's kind picks the retry. A failed activation goes through
        // coverSafari() even if turnOn() began it, so filtering left on without an enabled
        // extension is switched off first.
        if (action.kind == Kind::activate) coverSafari();
        else remove();
        break;
    }
}

boost::asio::awaitable<void> FilterInstaller::turnOff() {
    // Filtering is switched on the caller's task, not through run(). During a removal
    // activationNumber_ is 0, so the removal is not cancelled. A failed switch is left in
    // configurationError_.
    offerDeclined_.set(true);
    // An activation still confirming its start would otherwise give up later and say it switched filtering back
    // off, after the person already had.
    if (activationNumber_ != 0 && requestTask_) requestTask_->cancel();
    (void)co_await setFiltering(false);
}

boost::asio::awaitable<void> FilterInstaller::awaitRequest() {
    // The copy keeps the task group alive should run() replace requestTask_ during the wait. Only
    // the request current at the call is waited for, not one started later.
    if (auto task = requestTask_) co_await task->join();
}

// Request tasks.

void FilterInstaller::run(Operation operation) {
    // While the uninstaller removes the filter, new requests are dropped, not queued.
    if (isRemovingForUninstall_) return;
    if (requestTask_) requestTask_->cancel();
    // The number tells a finishing task whether it is still the current activation. If activation
    // 4 is replaced by activation 5, activationNumber_ is 5 and the end of 4 leaves it alone; if
    // removal 5 replaces it, the value is 0 and again 4 does not match.
    const auto number = ++requestNumber_;
    activationNumber_ = operation.kind == Operation::Kind::remove ? 0 : number;
    auto task = std::make_shared<platform::TaskGroup>(dependencies_.clock, dependencies_.log);
    // The task gets a weak pointer because the installer owns the task; a strong one would form a
    // cycle for as long as the task exists.
    task->spawn("filter request", requesting(weak_from_this(), std::move(operation), number));
    requestTask_ = std::move(task);
}

boost::asio::awaitable<void> FilterInstaller::requesting(std::weak_ptr<FilterInstaller> weak, Operation operation,
                                                         std::uint64_t number) {
    // Cancellation is the steps' own to heed: each decides where it stops, so that an effect under way ends.
    co_await boost::asio::this_coro::throw_if_cancelled(false);
    // Locked for the whole sequence, so the installer lives until the work ends. If it is gone
    // before the task starts, nothing is done.
    if (auto installer = weak.lock()) {
        // Made outside the await (Platform/Runtime/CoroutineShape.h).
        auto work = installer->carryOut(std::move(operation));
        try {
            co_await std::move(work);
        } catch (...) {
            // A cancelled request ends quietly; any other exception goes on to the task group.
            if (!platform::isCancellation(std::current_exception())) throw;
        }
        if (installer->activationNumber_ == number) installer->activationNumber_ = 0;
    }
}

// Only the chosen branch of the conditional is evaluated, so the other sequences are not created
// and the version is moved only for an update, which is the last branch.
boost::asio::awaitable<void> FilterInstaller::carryOut(Operation operation) {
    using Which = Operation::Kind;
    // Each sequence made before it is awaited, and no await inside a switch (Platform/Runtime/CoroutineShape.h).
    auto sequence = operation.kind == Which::turnOn        ? perform(Kind::activate, true)
                    : operation.kind == Which::coverSafari ? performCoverSafari()
                    : operation.kind == Which::remove      ? removalSequence()
                                                           : performUpdate(std::move(operation.version));
    co_await std::move(sequence);
}

boost::asio::awaitable<void> FilterInstaller::perform(Kind kind, bool enablesWhenInstalled) {
    dependencies_.log.notice(fmt::format("requesting {} of {}", kindName(kind), FilterIdentity::bundleID));
    // Set before submitting, since the first answer is applied to this state by after().
    request_.set(FilterRequest::inFlight(kind, enablesWhenInstalled));
    auto events = dependencies_.systemExtension.submit(kind);
    // A cancelled request stops taking answers and keeps the state it has.
    for (bool following = true; following;) {
        std::optional<FilterRequest::Event> event;
        try {
            event = co_await events.next();
        } catch (...) {
            if (!platform::isCancellation(std::current_exception())) throw;
        }
        following = event.has_value();
        if (following) {
            const auto transition = request_.get().after(*event);
            bool gaveUp = false;
            // Effects finish before the next state is published, so observers keep seeing the old
            // state while filtering is switched and confirmed. If the start was given up, a
            // failure replaces the planned next state.
            for (const auto effect : transition.effects) co_await perform(effect, gaveUp);
            request_.set(gaveUp ? FilterRequest::failed(Kind::activate, std::string(FilterStart::gaveUpMessage))
                                : transition.next);
        }
    }
}

boost::asio::awaitable<void> FilterInstaller::perform(Effect effect, bool& gaveUp) {
    switch (effect) {
    case Effect::enableFiltering:
        (void)co_await setFiltering(true);
        // A switch that failed outright leaves startGaveUp_ false, because setFiltering() clears
        // it first; the request then moves on as planned and the error stays in
        // configurationError_.
        gaveUp = startGaveUp_;
        break;
    case Effect::removeConfiguration: co_await removeConfiguration(); break;
    case Effect::readAgain: co_await readAll(); break;
    case Effect::comeForward:
        // An automatic update does not bring the app forward, and without a listener the request
        // is dropped.
        if (personStartedRequest_ && comeForward_) comeForward_->yield({});
        break;
    }
}

boost::asio::awaitable<void> FilterInstaller::performCoverSafari() {
    // Filtering switched on for an extension that does not run goes off first.
    bool switchedOff = true;
    if (configuration_.get() == FilterConfiguration::on && installedExtension_.get() != FilterExtension::enabled) {
        switchedOff = co_await setFiltering(false);
    }
    // If switching off failed, no activation is requested, and the reason is in
    // configurationError_.
    if (switchedOff) co_await perform(Kind::activate, false);
}

boost::asio::awaitable<void> FilterInstaller::removalSequence() {
    // Read again because the stored value may be old; if this read fails, the stored value is
    // used.
    co_await readConfiguration();
    const auto configuration = configuration_.get();
    bool switchedOff = true;
    // Unknown is treated like on: switching off once too often costs little, while deactivation
    // must not begin with filtering perhaps still on. Off or absent goes straight to deactivation.
    if (configuration == FilterConfiguration::unknown || configuration == FilterConfiguration::on) {
        switchedOff = co_await setFiltering(false);
    }
    if (switchedOff) co_await perform(Kind::deactivate, false);
}

boost::asio::awaitable<void> FilterInstaller::performUpdate(std::string version) {
    personStartedRequest_ = false;
    // Taken before the request, while confirmStarted() takes its own savedAt after it; the
    // judgement gets both times.
    const auto askedAt = dependencies_.now();
    co_await perform(Kind::activate, false);
    // Only a finished request with filtering on has a start to wait for. One that failed, or was
    // cancelled in an unfinished state, is left as it is.
    if (request_.get().is == FilterRequest::Case::idle && configuration_.get() == FilterConfiguration::on) {
        auto confirming = confirmStarted(askedAt, std::move(version));
        co_await std::move(confirming);
        // The request is already idle here, so the failure has to be written directly;
        // confirmStarted() has by then tried to switch filtering off.
        if (startGaveUp_) request_.set(FilterRequest::failed(Kind::activate, std::string(FilterStart::gaveUpMessage)));
    }
}

// Switching and confirming.

void FilterInstaller::setConfigurationError(const ErrorObject& error, std::string_view logLine) {
    configurationError_.set(error.description);
    dependencies_.log.error(fmt::format("{}: {}", logLine, error.description));
}

// True means that the switch and the read after it both succeeded. It is also returned when the
// start was given up, so a caller that switches on must look at startGaveUp_ as well.
boost::asio::awaitable<bool> FilterInstaller::setFiltering(bool on) {
    startGaveUp_ = false;
    const auto askedAt = dependencies_.now();
    auto switching = dependencies_.filter.setEnabled(on);
    const auto switched = co_await std::move(switching);
    if (!switched) {
        setConfigurationError(switched.error(), "could not change filtering");
        co_return false;
    }
    auto reading = dependencies_.filter.configuration();
    const auto read = co_await std::move(reading);
    if (!read) {
        setConfigurationError(read.error(), "could not change filtering");
        co_return false;
    }
    // Stores what the system reports after the switch, not what was asked for.
    configuration_.set(*read);
    configurationError_.set(std::nullopt);
    dependencies_.log.notice(fmt::format("filtering enabled: {}", *read == FilterConfiguration::on));
    // Only switching on is confirmed. That also ends the recursion, since confirmStarted() calls
    // back with false when it gives up.
    if (on) {
        auto confirming = confirmStarted(askedAt, std::nullopt);
        co_await std::move(confirming);
    }
    co_return true;
}

boost::asio::awaitable<std::optional<FilterStatus>> FilterInstaller::filterStatus() {
    auto health = dependencies_.daemon.healthCheck();
    auto race = platform::within(dependencies_.clock, kHealthReadLimit, std::move(health));
    auto answered = co_await std::move(race);
    // No answer within the limit and an error from the daemon both become an empty status, which
    // the judgement cannot tell apart.
    if (!answered || !*answered) co_return std::nullopt;
    co_return (*answered)->filter;
}

boost::asio::awaitable<void> FilterInstaller::confirmStarted(Date askedAt, std::optional<std::string> requiredVersion) {
    startGaveUp_ = false;
    const auto savedAt = dependencies_.now();
    // Ends on a start, on giving up, or at the first look after a cancellation.
    auto verdict = FilterStart::Verdict::waiting;
    // Checked before the first look, so a request cancelled during the switch does not ask the
    // daemon at all.
    bool cancelled = co_await wasCancelled();
    while (!cancelled && verdict == FilterStart::Verdict::waiting) {
        std::optional<FilterStatus> status;
        try {
            status = co_await filterStatus();
        } catch (...) {
            if (!platform::isCancellation(std::current_exception())) throw;
            cancelled = true;
        }
        // Skipped after a cancellation, so a cancelled wait reaches no verdict and does not switch
        // filtering off.
        if (!cancelled) verdict = FilterStart::judge(askedAt, savedAt, dependencies_.now(), status, requiredVersion);
        if (!cancelled && verdict == FilterStart::Verdict::waiting) {
            (void)co_await pause(dependencies_.clock, kPause);
            cancelled = co_await wasCancelled();
        }
    }
    if (!cancelled && verdict == FilterStart::Verdict::gaveUp) {
        dependencies_.log.fault(
            fmt::format("no report of a start within {:f}s; switching filtering back off", FilterStart::patience));
        (void)co_await setFiltering(false);
        // Must come after setFiltering(false), which clears the flag at its start; set earlier, it
        // would be lost and the caller would take the start as confirmed.
        startGaveUp_ = true;
    }
}

boost::asio::awaitable<void> FilterInstaller::removeConfiguration() {
    // Changes only the error; configuration_ keeps its value until the next read.
    auto removing = dependencies_.filter.remove();
    const auto removed = co_await std::move(removing);
    if (removed) configurationError_.set(std::nullopt);
    else setConfigurationError(removed.error(), "could not remove the configuration");
}

// Removal for the uninstaller.

boost::asio::awaitable<FilterRemoval> FilterInstaller::removeForUninstall() {
    // Cleared however the call ends: a removal cancelled or failed midway must not refuse every later action.
    struct Refusing {
        bool& flag;
        explicit Refusing(bool& f) : flag(f) { flag = true; }
        ~Refusing() { flag = false; }
        Refusing(const Refusing&) = delete;
        Refusing& operator=(const Refusing&) = delete;
    } refusing(isRemovingForUninstall_);
    // Awaited here so that the guard stays in this coroutine's frame until the removal has ended.
    auto removal = co_await removing();
    co_return removal;
}

boost::asio::awaitable<FilterRemoval> FilterInstaller::removing() {
    using Case = FilterRemoval::Case;
    // The running request is cancelled and waited for, so that its last effects cannot change the
    // state read below. The guard's flag keeps new ones from starting.
    if (auto task = requestTask_) {
        task->cancel();
        co_await task->join();
    }
    co_await readConfiguration();
    co_await readExtension();
    const auto extension = installedExtension_.get();
    const auto configuration = configuration_.get();
    // Both must be known to be absent. An unknown extension, after a failed read, goes on to
    // deactivation.
    if (extension == FilterExtension::missing && configuration == FilterConfiguration::absent) {
        co_return FilterRemoval::of(Case::nothingToRemove);
    }
    if (configuration == FilterConfiguration::unknown || configuration == FilterConfiguration::on) {
        if (!co_await setFiltering(false)) {
            co_return FilterRemoval::failed(
                configurationError_.get().value_or(std::string(FilterRemoval::notSwitchedOff)));
        }
    }
    // A configuration can remain without its extension; then there is nothing to deactivate and
    // removing the configuration completes the work.
    if (extension == FilterExtension::missing) {
        co_await removeConfiguration();
        // Holds this removal's outcome alone, since a success has just cleared any earlier error.
        if (const auto& error = configurationError_.get()) co_return FilterRemoval::failed(*error);
        co_return FilterRemoval::of(Case::removed);
    }
    // Called directly because run() refuses requests while the flag is set.
    co_await perform(Kind::deactivate, false);
    const auto& request = request_.get();
    // Idle is the only finished state; one that still waits for something is reported as
    // unfinished.
    switch (request.is) {
    case FilterRequest::Case::failed: co_return FilterRemoval::failed(request.text);
    case FilterRequest::Case::idle: break;
    default: co_return FilterRemoval::failed(std::string(FilterRemoval::unfinished));
    }
    auto reading = dependencies_.systemExtension.properties();
    const auto copies = co_await std::move(reading);
    // A copy still listed after a finished deactivation means removal completes with a restart. An
    // empty list or a failed read gives removed.
    co_return copies && !copies->empty() ? FilterRemoval::of(Case::removedAfterRestart)
                                         : FilterRemoval::of(Case::removed);
}

// The shared installer.

std::shared_ptr<FilterInstaller> makeFilterInstaller(const platform::DependencyValues& values,
                                                     platform::SharedValues& sharedValues) {
    const auto environment = values[appEnvironment];
    // Shared ownership is required: run() relies on weak_from_this(), which would otherwise be
    // empty, and its tasks would do nothing.
    return std::make_shared<FilterInstaller>(FilterInstaller::Dependencies{
        .filter = values[networkFilter],
        .systemExtension = values[systemExtension],
        .daemon = values[daemonSession],
        .now = [time = values[timeSource]] { return time->wallClock(); },
        .clock = values.main(),
        .registrar = values[daemonRegistrar],
        .application = values[application],
        .sharedValues = sharedValues,
        .log = platform::Logger(environment.logSink, LogSubsystem::filter(), "installer"),
    });
}

FilterInstallerKey::Value FilterInstallerKey::liveValue(const platform::DependencyValues& values) {
    values.reportIssue("The filter installer is made by the program's wiring, over the application's preferences; "
                       "this one keeps its declined offer in memory.");
    // The preferences live as long as the installer handed out.
    struct Standalone {
        // Members are destroyed in reverse order: the installer first, then the shared values it
        // uses, then the domain beneath them.
        platform::InMemoryPreferencesDomain domain;
        std::unique_ptr<platform::SharedValues> shared;
        std::shared_ptr<FilterInstaller> installer;
    };
    auto standalone = std::make_shared<Standalone>();
    standalone->shared = std::make_unique<platform::SharedValues>(standalone->domain, values.mainQueue(),
                                                                  values[appEnvironment].logger("preferences"));
    standalone->installer = makeFilterInstaller(values, *standalone->shared);
    // The pointer returned points at the installer but shares ownership of the whole record, so
    // holding it keeps the preferences alive too.
    return {standalone, standalone->installer.get()};
}

} // namespace mirelund::app
