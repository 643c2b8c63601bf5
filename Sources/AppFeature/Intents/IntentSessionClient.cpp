/*
 * Runs starts and time-left questions against the daemon and the session monitor. Both kinds of
 * start go through `gather`, a decision by `IntentStart`, and `begin`, which checks again and
 * sends; they differ in the question asked and the deadline kept. A time-left question makes the
 * same reads but leaves the judgement to `TimeLeft`. The flows are free coroutines that take the
 * record by value, so its operations outlive each suspension. `live` binds the operations to the
 * registry, `unimplemented` to reports and fixed answers.
 */
#include "AppFeature/Intents/IntentSessionClient.h"

#include "AppFeature/Blocklists/BlocklistStore.h"
#include "AppFeature/Blocklists/BlocklistStoreKey.h"
#include "AppFeature/Shell/AppPreferences.h"
#include "DaemonClient/AppBuildKey.h"
#include "DaemonClient/DaemonRegistrarClient.h"
#include "DaemonClient/TimeSourceKey.h"
#include "MirelundCore/DaemonError.h"
#include "Platform/Log/StderrLogSink.h"
#include "Platform/Preferences/InMemoryPreferencesDomain.h"
#include "Platform/Preferences/Shared.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

namespace mirelund::app {
namespace {

using ClientRefusal = IntentStart::Refusal::Kind;
using StartRefusal = IntentStart::Refusal;

// What one round of reads found, kept together so that the decision and the wording of its refusal
// rest on the same readings.
struct GatheredReadings {
    DaemonHealthState health;
    SessionRead read;
    IntentStart::Readings readings;
};

// The sentence is worded in the calendar and locale of the readings passed in, so a caller hands
// over those the refusal was reached with, where it has them.
[[nodiscard]] IntentRefused refusedWith(const StartRefusal& refusal, const IntentStart::Readings& readings) {
    return {refusal, IntentStart::sentence(refusal, readings.calendar, readings.locale)};
}

// One health read with its bookkeeping on the monitor.
boost::asio::awaitable<DaemonHealthState> askHealth(IntentSessionClient client) {
    auto health = co_await client.calls().readHealth();
    // An answer counts only when it is ok and holds a health value. It is reported first and the
    // answered step is then awaited, so the monitor has both before the caller takes its readings.
    // Outcomes other than these two leave the monitor untouched here.
    if (health.kind == DaemonHealthState::Kind::ok && health.health) {
        client.daemonReported(*health.health);
        co_await client.daemonAnswered();
    } else if (health.kind == DaemonHealthState::Kind::refused) {
        client.daemonRefused();
    }
    co_return health;
}

// Installation first, with no daemon call unless the component is enabled; then health, session, readings.
boost::asio::awaitable<std::expected<GatheredReadings, StartRefusal>> gather(IntentSessionClient client) {
    auto status = client.installationStatus();
    if (!status.isInstalled()) co_return std::unexpected(StartRefusal::notInstalled(std::move(status)));
    auto health = co_await askHealth(client);
    auto read = co_await client.readSession();
    // The readings come last: in the live record they copy the monitor's remaining time and
    // unanswered start, which the reads before them may have changed.
    co_return GatheredReadings{std::move(health), std::move(read), client.readings()};
}

// A reply that is no confirmed start, as its refusal; nothing for a start that went through, or one whose state
// must be read again. Kept apart from the coroutines, which never await in a switch (Platform/Runtime/CoroutineShape.h).
[[nodiscard]] std::optional<StartRefusal> refusalOf(const StartReply& reply) {
    // A started reply without a session also gives nothing here; `begin` settles it with a session
    // read. A cancelled reply does not get this far from `begin`, which throws first.
    switch (reply.kind) {
    case StartReply::Kind::started: return std::nullopt;
    case StartReply::Kind::unanswered: return StartRefusal::unansweredAfter(reply.deadline);
    case StartReply::Kind::failed: return StartRefusal::withText(ClientRefusal::failed, reply.sentence);
    case StartReply::Kind::unconfirmed: return StartRefusal::withText(ClientRefusal::unconfirmed, reply.sentence);
    case StartReply::Kind::refused: return StartRefusal::of(ClientRefusal::refusedReply);
    case StartReply::Kind::filterNeeded:
        return StartRefusal::withText(ClientRefusal::failed, message(DaemonError::filterNeededForApps));
    case StartReply::Kind::cancelled: break;
    }
    return std::nullopt;
}

// The second look and the start call; the fresh readings on success.
boost::asio::awaitable<std::expected<IntentStart::Readings, IntentRefused>>
begin(IntentSessionClient client, IntentStart::Plan plan, std::optional<Date> startBy) {
    // A question may have waited long since the decision, so health is read again and the readings
    // are taken after it; the earlier ones could let a start through on stale facts.
    const auto health = co_await askHealth(client);
    auto readings = client.readings();
    if (auto refusal = IntentStart::recheck(health, readings))
        co_return std::unexpected(refusedWith(*refusal, readings));
    // The deadline itself is too late: with `startBy` at 10:00:00, readings at 10:00:00 are
    // refused and readings at 09:59:59 go on.
    if (startBy && readings.now >= *startBy)
        co_return std::unexpected(refusedWith(StartRefusal::of(ClientRefusal::tooLate), readings));
    std::vector<Uuid> listIDs;
    for (const auto& list : plan.lists) listIDs.push_back(list.id);
    const auto reply =
        co_await client.calls().start(plan.domains(), plan.duration, plan.breaks, plan.apps(), std::move(listIDs));
    // Cancellation leaves as an exception, so no caller mistakes it for a refusal with a sentence
    // to show.
    if (reply.kind == StartReply::Kind::cancelled)
        throw boost::system::system_error(boost::asio::error::operation_aborted);
    auto refusal = refusalOf(reply);
    // A reply without the state is not trusted alone: only a session the daemon reports counts.
    if (reply.kind == StartReply::Kind::started && !reply.session) {
        const auto read = co_await client.readSession();
        // Any kind but running refuses, so a read that could not tell is no confirmation either.
        if (read.kind != SessionRead::Kind::running) refusal = StartRefusal::of(ClientRefusal::notConfirmed);
    }
    if (refusal) co_return std::unexpected(refusedWith(*refusal, readings));
    // These readings date from before the start call, so a sentence built on their `now` counts
    // from just before sending.
    co_return readings;
}

boost::asio::awaitable<std::expected<std::string, IntentSessionClient::StartFailure>>
startingForIntent(IntentSessionClient client, IntentStart::Request request, IntentSessionClient::Confirm confirm) {
    // An incomplete request is refused without a daemon call; the readings are fetched just to
    // word the sentence. The same goes for a failed `gather`, which hands none back.
    if (auto refusal = IntentStart::incomplete(request))
        co_return std::unexpected(refusedWith(*refusal, client.readings()));
    auto gathered = co_await gather(client);
    if (!gathered) co_return std::unexpected(refusedWith(gathered.error(), client.readings()));
    auto decision = IntentStart::decide(request, gathered->health, gathered->read, gathered->readings);
    if (!decision) co_return std::unexpected(refusedWith(decision.error(), gathered->readings));
    if (request.asksFirst) {
        auto answer = co_await confirm(IntentStart::question(*decision, gathered->readings.locale));
        // A no ends the flow ahead of `begin`, so neither the second health read nor the start
        // call is made.
        if (!answer) co_return std::unexpected(answer.error());
    }
    auto after = co_await begin(client, *decision, std::nullopt);
    if (!after) co_return std::unexpected(after.error());
    co_return IntentStart::started(*decision, after->now, after->calendar, after->locale);
}

boost::asio::awaitable<std::expected<void, IntentRefused>> startingForWidget(IntentSessionClient client,
                                                                             WidgetPress::Armed widget, Date startBy,
                                                                             IntentStart::ChoiceDigest digest) {
    auto gathered = co_await gather(client);
    if (!gathered) co_return std::unexpected(refusedWith(gathered.error(), client.readings()));
    // The digest goes into the decision with the armed choice, and no question is asked. The
    // deadline is left to `begin`, so the time spent on these reads counts against it.
    auto decision = IntentStart::decide(widget, gathered->health, gathered->read, gathered->readings, digest);
    if (!decision) co_return std::unexpected(refusedWith(decision.error(), gathered->readings));
    auto after = co_await begin(client, *decision, startBy);
    if (!after) co_return std::unexpected(after.error());
    co_return std::expected<void, IntentRefused>{};
}

boost::asio::awaitable<std::expected<TimeLeft::Answer, TimeLeft::CannotTell>>
clientTimeLeft(IntentSessionClient client) {
    // Not routed through `gather`, because the failure here is a `CannotTell` and not a start
    // refusal. A failed health read does not end the flow; it is handed to `TimeLeft` with the
    // session read.
    if (!client.installationStatus().isInstalled()) co_return std::unexpected(TimeLeft::CannotTell::notInstalled);
    const auto health = co_await askHealth(client);
    const auto read = co_await client.readSession();
    co_return TimeLeft::answer(health, read, client.readings());
}

} // namespace

boost::asio::awaitable<std::expected<std::string, IntentSessionClient::StartFailure>>
IntentSessionClient::start(IntentStart::Request request, Confirm confirm) const {
    // The record is copied at this call, not at the await, so the awaitable may outlive the record
    // it came from.
    return startingForIntent(*this, request, std::move(confirm));
}

boost::asio::awaitable<std::expected<void, IntentRefused>>
IntentSessionClient::start(WidgetPress::Armed widget, Date startBy, IntentStart::ChoiceDigest digest) const {
    return startingForWidget(*this, std::move(widget), startBy, std::move(digest));
}

boost::asio::awaitable<std::expected<TimeLeft::Answer, TimeLeft::CannotTell>> IntentSessionClient::timeLeft() const {
    return clientTimeLeft(*this);
}

SessionCalls IntentSessionClient::calls() const {
    // The values are positional and must follow the member order of `SessionCalls`. The operations
    // are copied, but `startedLists` is called here, so the preference is fetched each time, even
    // for a health read.
    return {healthCheck,  daemonReported, daemonAnswered,      daemonRefused,
            startSession, adopt,          startWentUnanswered, startedLists()};
}

IntentSessionClient IntentSessionClient::unimplemented(const platform::DependencyValues& registry) {
    const auto report = [reportIssue = registry.issueReporter()](const char* operation) {
        reportIssue(unimplementedIssue(std::string("IntentSessionClient.") + operation));
    };
    // Preferences of its own in memory, so that an unsupplied record still has somewhere to remember lists.
    struct Kept {
        // `domain` stands before `shared`, which is built on it: members are made in this order
        // and destroyed in reverse.
        platform::InMemoryPreferencesDomain domain;
        platform::SharedValues shared;
        explicit Kept(platform::SerialQueue& queue)
            : shared(domain, queue,
                     platform::Logger(std::make_shared<platform::StderrLogSink>(), "intents", "unsupplied")) {}
    };
    // Copies of the record share these preferences, which live until the last copy of
    // `startedLists` is gone. That operation reports nothing, since `calls` invokes it even for a
    // health read.
    auto kept = std::make_shared<Kept>(registry.mainQueue());
    return {
        .installationStatus =
            [report] {
                report("installationStatus");
                return DaemonInstallationStatus{};
            },
        .healthCheck = [report]() -> boost::asio::awaitable<DaemonResult<DaemonHealth>> {
            // An asio coroutine starts when it is awaited, so the report comes then and not at the
            // call. The body reads `report` from the closure, so the record must live until it has
            // finished.
            report("healthCheck");
            co_return std::unexpected(
                DaemonRequestError(DaemonConnectionError{DaemonConnectionError::Kind::notConnected}));
        },
        .daemonReported = [report](const DaemonHealth&) { report("daemonReported"); },
        .daemonAnswered = [report]() -> boost::asio::awaitable<void> {
            report("daemonAnswered");
            co_return;
        },
        .daemonRefused = [report] { report("daemonRefused"); },
        .readSession = [report]() -> boost::asio::awaitable<SessionRead> {
            report("readSession");
            co_return SessionRead{};
        },
        .readings =
            [report] {
                report("readings");
                return IntentStart::Readings::unread();
            },
        .startSession = [report](std::vector<std::string>, double, std::optional<BreakPattern>,
                                 std::vector<AppRule>) -> DaemonSessionClient::SessionAnswer {
            report("startSession");
            co_return std::unexpected(
                DaemonRequestError(DaemonConnectionError{DaemonConnectionError::Kind::notConnected}));
        },
        .adopt = [report](const SessionState&) { report("adopt"); },
        .startWentUnanswered = [report](platform::Duration) { report("startWentUnanswered"); },
        .startedLists = [kept] { return StartedListsPreference(kept->shared, startedListsPreference); },
    };
}

IntentSessionClient IntentSessionClient::live(platform::DependencyValues values, platform::SharedValues& shared,
                                              std::string locale) {
    // The monitor and the clock are looked up in the captured registry at each call, so making the
    // record asks for neither.
    const auto monitor = [values] { return values[sessionMonitor]; };
    const auto now = [values] { return values[timeSource]->wallClock(); };
    // `shared` is captured by reference and must outlive this record and its copies; the registry
    // is captured by value.
    return {
        .installationStatus = [values] { return values[daemonRegistrar].currentStatus(); },
        .healthCheck = [values] { return values[daemonSession].healthCheck(); },
        .daemonReported = [values, monitor, now](
                              const DaemonHealth& health) { monitor()->daemonReported(health, values[appBuild], now); },
        .daemonAnswered = [monitor] { return monitor()->daemonAnswered(); },
        .daemonRefused = [monitor, now] { monitor()->daemonRefused(now); },
        .readSession = [monitor] { return monitor()->refresh(); },
        .readings =
            [values, monitor, now, &shared, locale] {
                // One look-up serves the three monitor values below, which therefore come from the
                // same monitor.
                const auto held = monitor();
                IntentStart::Readings readings;
                readings.remaining = held->remaining();
                readings.unansweredStart = held->unansweredStart();
                readings.handoverDueSince = held->handoverDueSince();
                readings.lists = values[blocklists]->lists();
                // The draft is rebuilt from the stored selection and duration at each reading, so
                // a change made between the first readings and those of the recheck is seen.
                readings.draft = SessionDraft::kept(platform::Shared(shared, selectedListIDs).get(),
                                                    platform::Shared(shared, selectedListID).get(),
                                                    platform::Shared(shared, selectedDuration).get(), std::nullopt);
                readings.appBuild = values[appBuild];
                readings.now = now();
                readings.calendar = Calendar::current().withLocale(locale);
                readings.locale = locale;
                return readings;
            },
        .startSession =
            [values](std::vector<std::string> domains, double duration, std::optional<BreakPattern> breaks,
                     std::vector<AppRule> apps) {
                return values[daemonSession].startSession(std::move(domains), duration, std::move(breaks),
                                                          std::move(apps));
            },
        .adopt = [monitor](const SessionState& state) { monitor()->adopt(state); },
        .startWentUnanswered = [monitor](platform::Duration after) { monitor()->startWentUnanswered(after); },
        .startedLists = [&shared] { return StartedListsPreference(shared, startedListsPreference); },
    };
}

} // namespace mirelund::app
