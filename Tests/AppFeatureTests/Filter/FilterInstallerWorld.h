/*
 * Builds a real FilterInstaller whose dependencies are lambdas over the fields here: a test sets
 * fields, drives the installer through `settle`, `advance` or `run`, then reads `calls` and the
 * state left behind. Switching, removing and deactivating change the same fields that later reads
 * return, so the installer sees the effect of its own requests. The queue, the installer's clock
 * and its dates all come from the one virtual clock. The lambdas hold `this`, so the world must
 * stay at one address while the installer lives.
 */
#pragma once

// A filter installer over scripted clients on the virtual clock: a configuration that switches as asked, a
// system extension that answers each request with the next scripted answers, and a daemon whose health carries
// the filter's report from the moment the test says it arrived. Every client call is recorded in order.

#include "AppFeature/Filter/FilterInstaller.h"
#include "Platform/Preferences/InMemoryPreferencesDomain.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TaskProbe.h"

#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::app::testing {

struct FilterInstallerWorld {
    using Event = FilterRequest::Event;
    // The scripted reply to one `submit`: its events go out in order, then the stream finishes
    // unless `staysOpen` is set.
    struct Answers {
        std::vector<Event> events;
        // Left open, to be fed by the test through `openRequest`.
        bool staysOpen = false;
    };

    // Declaration order matters from here on. The queue comes from the clock, `main` refers to the
    // queue, and `shared` takes the domain, the queue and the sink, so each must be built after
    // what it uses and destroyed before it.
    platform::testing::ManualClock clock;
    std::unique_ptr<platform::SerialQueue> queue = clock.makeQueue("main");
    platform::TaskQueue main{*queue};
    std::shared_ptr<platform::testing::CaptureLogSink> sink = std::make_shared<platform::testing::CaptureLogSink>();
    platform::InMemoryPreferencesDomain domain;
    platform::SharedValues shared{domain, *queue, platform::Logger(sink, "tests", "preferences")};
    const Date start = Date::fromUnixSeconds(1'800'000'000);

    // What a configuration read returns. A test sets the starting state, and a successful switch
    // or removal overwrites it.
    FilterConfiguration saved = FilterConfiguration::absent;
    // A failure stays in force until the test clears it: every switch made meanwhile returns it,
    // and `saved` keeps its value. `removeFailure` works the same way for removal.
    std::optional<ErrorObject> switchFailure;
    std::optional<ErrorObject> readFailure;
    std::optional<ErrorObject> removeFailure;
    // One entry is used up per `submit`, from the front. Once the queue is empty, a request gets
    // no events and its stream finishes at once.
    std::deque<Answers> answers;
    // Empty until a request is scripted to stay open. A later open request replaces the feed,
    // while one that finishes leaves the earlier feed in place.
    std::optional<platform::StreamFeed<Event>> openRequest;
    // What the system lists now. A deactivation replaces the whole list with
    // `copiesAfterDeactivation`, which is empty unless the test fills it.
    std::vector<FilterExtensionProperties> copies;
    // What the system lists once a deactivation has been asked for.
    std::vector<FilterExtensionProperties> copiesAfterDeactivation;
    std::optional<ErrorObject> propertiesFailure;
    std::optional<std::string> bundled;
    // Empty means the daemon answers that there is no session. That differs from `sessionUnknown`,
    // which makes the request fail and wins over any value here.
    std::optional<SessionState> session;
    bool sessionUnknown = false;
    // When the filter's report reached the daemon, if it has.
    std::optional<Date> reportedAt;
    // The outcome and version are read at each health check, so a change shows at the next one.
    // They have no effect before `reportedAt` is reached.
    FilterReport::Outcome reportOutcome = FilterReport::Outcome::applied;
    std::string reportVersion = "1.4/212";
    // One sequence across all the clients, so a test can check the order between them. The bundled
    // version, the registration status and the change streams answer without adding an entry.
    std::vector<std::string> calls;
    // Empty until the filter client's `changes` has been called, and then the feed of the latest
    // such stream.
    std::optional<platform::StreamFeed<std::monostate>> configurationChanges;

    DaemonInstallationStatus registration{DaemonInstallationStatus::Kind::enabled};
    // Declared last so that the world lets go of it first, while the fields its clients point to
    // still exist.
    std::shared_ptr<FilterInstaller> installer;

    FilterInstallerWorld() {
        installer = std::make_shared<FilterInstaller>(FilterInstaller::Dependencies{
            .filter = filterClient(),
            .systemExtension = extensionClient(),
            .daemon = daemonClient(),
            .now = [this] { return now(); },
            .clock = main,
            .registrar = registrarClient(),
            .application = applicationClient(),
            .sharedValues = shared,
            .log = platform::Logger(sink, "com.example.mirelund.filter", "installer"),
        });
    }

    // Moves with the virtual clock alone, so a test can place dates as `start` plus a number of
    // seconds and reach them with `advance`.
    [[nodiscard]] Date now() const { return start + std::chrono::duration<double>(clock.now()).count(); }
    void settle() { clock.runReady(); }
    void advance(double seconds) {
        clock.advance(std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(seconds)));
    }
    // Runs `task` until it ends, advancing the clock a tenth of a second at a time, at most `limit` seconds.
    template <typename T>
    T run(boost::asio::awaitable<T> task, double limit = 60) {
        // The task is started and given the work that is ready before any time passes, so one that
        // waits for nothing ends without moving the clock. At the default limit a stuck task costs
        // about 600 steps.
        platform::testing::TaskProbe<T> probe(main, std::move(task));
        settle();
        for (double waited = 0; !probe.ended() && waited < limit; waited += 0.1) advance(0.1);
        // A void task is checked here as well; it only has nothing to return afterwards.
        if (!probe.value()) throw std::logic_error("the task did not end");
        if constexpr (!std::is_void_v<T>) return *probe.value();
    }
    // The sink is shared by the preferences logger and the installer's, so faults from either one
    // appear here.
    [[nodiscard]] std::vector<std::string> faults() const { return sink->messages(platform::LogLevel::fault); }
    // Looks in the preferences domain and not in `shared`, so it tells what was really stored. A
    // missing value or one that is not a boolean counts as not declined.
    [[nodiscard]] bool offerDeclinedStored() const {
        const auto value = domain.value("filterOfferDeclined");
        return value && value->is_boolean() && value->get<bool>();
    }

private:
    // The client lambdas are plain functions that return this coroutine. Recording the call and
    // changing the state therefore happen when the client is called, and the answer is fixed then,
    // even if it is awaited later. The value is taken by copy because the coroutine outlives the
    // lambda's own locals.
    template <typename T>
    static boost::asio::awaitable<std::expected<T, ErrorObject>> answer(std::expected<T, ErrorObject> value) {
        co_return value;
    }
    static boost::asio::awaitable<std::expected<void, ErrorObject>> done(std::optional<ErrorObject> failure) {
        if (failure) co_return std::unexpected(*failure);
        co_return std::expected<void, ErrorObject>{};
    }

    NetworkFilterClient filterClient() {
        return {
            .configuration =
                [this] {
                    calls.emplace_back("read configuration");
                    if (readFailure) return answer<FilterConfiguration>(std::unexpected(*readFailure));
                    return answer<FilterConfiguration>(saved);
                },
            .setEnabled =
                [this](bool enabled) {
                    calls.emplace_back(enabled ? "switch on" : "switch off");
                    // With `saved` off and `switchFailure` set, switching on still records "switch
                    // on" but returns the failure, and the next read gives off.
                    if (!switchFailure) saved = enabled ? FilterConfiguration::on : FilterConfiguration::off;
                    return done(switchFailure);
                },
            .remove =
                [this] {
                    calls.emplace_back("remove configuration");
                    if (!removeFailure) saved = FilterConfiguration::absent;
                    return done(removeFailure);
                },
            .changes =
                [this] {
                    auto [stream, feed] = platform::makeStream<std::monostate>(std::numeric_limits<std::size_t>::max());
                    configurationChanges = feed;
                    // A structured binding is not moved implicitly on return, so the move has to
                    // be written out.
                    return std::move(stream);
                },
        };
    }

    SystemExtensionClient extensionClient() {
        return {
            .submit =
                [this](FilterRequest::Kind kind) {
                    calls.emplace_back(kind == FilterRequest::Kind::activate ? "activate" : "deactivate");
                    // The list changes as soon as the deactivation is asked for, whatever the
                    // scripted answers go on to say.
                    if (kind == FilterRequest::Kind::deactivate) copies = copiesAfterDeactivation;
                    // The events are yielded before the installer has the stream, so it has to be
                    // able to hold them all.
                    auto [stream, feed] = platform::makeStream<Event>(std::numeric_limits<std::size_t>::max());
                    auto script = answers.empty() ? Answers{} : answers.front();
                    if (!answers.empty()) answers.pop_front();
                    for (const auto& event : script.events) feed.yield(event);
                    if (script.staysOpen) openRequest = feed;
                    else feed.finish();
                    return std::move(stream);
                },
            .properties =
                [this] {
                    calls.emplace_back("read extension");
                    if (propertiesFailure)
                        return answer<std::vector<FilterExtensionProperties>>(std::unexpected(*propertiesFailure));
                    return answer<std::vector<FilterExtensionProperties>>(copies);
                },
            .bundledVersion = [this] { return bundled; },
            .changes =
                [] {
                    // Finishes at once, so the installer hears of no extension changes through
                    // this stream.
                    auto [stream, feed] = platform::makeStream<std::monostate>(1);
                    feed.finish();
                    return std::move(stream);
                },
        };
    }

    static boost::asio::awaitable<DaemonResult<DaemonHealth>> health(DaemonHealth value) { co_return value; }
    static boost::asio::awaitable<DaemonResult<std::optional<SessionState>>>
    sessionAnswer(DaemonResult<std::optional<SessionState>> value) {
        co_return value;
    }

public:
    // Public, like `registrarClient`, so a test can also take a client by itself. It works on the
    // same fields and adds to the same `calls`.
    DaemonSessionClient daemonClient() {
        auto client = DaemonSessionClient::test([](std::string_view) {});
        client.healthCheck = [this] {
            calls.emplace_back("health");
            DaemonHealth answer;
            // The report may be set ahead of time. With `reportedAt` at start + 5, a check at
            // start + 4 carries no filter status, and one at start + 7 carries a report 2 seconds
            // old.
            if (reportedAt && now() >= *reportedAt) {
                FilterStatus status;
                status.report.outcome = reportOutcome;
                status.report.filterVersion = reportVersion;
                status.secondsSinceReport = now() - *reportedAt;
                answer.filter = status;
            }
            return health(answer);
        };
        client.currentSession = [this] {
            calls.emplace_back("session");
            if (sessionUnknown) { return sessionAnswer(std::unexpected(DaemonRequestError(DaemonConnectionError{}))); }
            return sessionAnswer(session);
        };
        return client;
    }

    DaemonRegistrarClient registrarClient() {
        auto client = DaemonRegistrarClient::test([](std::string_view) {});
        client.openLoginItemsSettings = [this] { calls.emplace_back("open login items"); };
        client.currentStatus = [this] { return registration; };
        return client;
    }

private:
    static ApplicationClient applicationClient() {
        auto client = ApplicationClient::test([](std::string_view) {});
        // Ends at once, so the installer is told of no activations.
        client.activations = [] {
            auto [stream, feed] = platform::makeStream<ApplicationClient::Event>(1);
            feed.finish();
            return std::move(stream);
        };
        return client;
    }
};

} // namespace mirelund::app::testing
