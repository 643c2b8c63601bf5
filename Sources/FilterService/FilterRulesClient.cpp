/*
 * Fetches filter rules from a daemon by carrying out the effects that `sync_` decides on. Public
 * calls, replies and invalidations are posted to the queue, where the client's state is used.
 * `run` turns an effect into an ask or a delayed retry; the outcome of an ask goes back into
 * `sync_`, which yields the next effect. Doorbell rings, heard directly or found by the periodic
 * check, enter the same loop. Changed rules go to the owner through `callbacks_`, and reports go
 * back over the connection.
 */
#include "FilterService/FilterRulesClient.h"

#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/FilterRuleSet.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>

namespace mirelund::filter {

// Queued steps reach the client through `weak_from_this()`, which can be locked only while a
// shared pointer owns it, so a client has to be created this way.
std::shared_ptr<FilterRulesClient> FilterRulesClient::make(Environment environment, Callbacks callbacks) {
    return std::shared_ptr<FilterRulesClient>(new FilterRulesClient(std::move(environment), std::move(callbacks)));
}

FilterRulesClient::FilterRulesClient(Environment environment, Callbacks callbacks)
    : environment_(std::move(environment)), callbacks_(std::move(callbacks)) {}

FilterRulesClient::~FilterRulesClient() {
    // The queue goes first, so that no step of it runs while the rest of the client is torn down.
    checkTimer_.cancel();
    scheduled_.clear();
    doorbellRegistration_.reset();
    auto queue = std::move(environment_.queue);
    queue.reset();
}

// A waiting step does not keep the client alive and is skipped once it is gone; while a step runs,
// `self` holds the client.
void FilterRulesClient::onQueue(std::function<void(FilterRulesClient&)> step) {
    environment_.queue->post([weak = weak_from_this(), step = std::move(step)] {
        if (auto self = weak.lock()) step(*self);
    });
}

void FilterRulesClient::later(platform::Duration delay, std::function<void(FilterRulesClient&)> step) {
    const auto key = nextScheduled_++;
    scheduled_.emplace(key,
                       environment_.queue->postAfter(delay, [weak = weak_from_this(), key, step = std::move(step)] {
                           auto self = weak.lock();
                           if (!self) return;
                           // The delay is over, so its handle leaves the map before the step runs;
                           // the step may itself call `later`, as a retry does when it leads to a
                           // new ask.
                           auto handle = self->scheduled_.extract(key);
                           step(*self);
                       }));
}

void FilterRulesClient::start() {
    onQueue([](FilterRulesClient& client) { client.startOnQueue(); });
}

void FilterRulesClient::stop() {
    onQueue([](FilterRulesClient& client) { client.stopOnQueue(); });
}

void FilterRulesClient::report(FilterReport report) {
    onQueue([report = std::move(report)](FilterRulesClient& client) { client.send(report); });
}

// A missing part gets a placeholder: "1.2" without a build gives "1.2/?", and nothing at all gives
// "unknown/?".
std::string FilterRulesClient::filterVersion(std::optional<std::string> shortVersion,
                                             std::optional<std::string> build) {
    return shortVersion.value_or("unknown") + "/" + build.value_or("?");
}

void FilterRulesClient::startOnQueue() {
    // Listening comes before the first ask, so that a ring during that ask is not missed.
    listenForTheDoorbell();
    run(sync_.start());
}

void FilterRulesClient::listenForTheDoorbell() {
    int dispatchStatus = 0;
    int checkStatus = 0;
    auto listened = environment_.doorbell.listen(*environment_.queue, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->doorbellRang();
    });
    // A failed registration is logged by its status and does not stop the start: the listener and
    // the check are set up independently, and the first ask follows either way.
    if (listened) {
        doorbellRegistration_ = std::move(*listened);
    } else {
        dispatchStatus = listened.error();
    }
    auto check = environment_.doorbell.registerCheck();
    if (check) {
        check_ = std::move(*check);
    } else {
        checkStatus = check.error();
    }
    environment_.log.notice(
        fmt::format("doorbell registered: dispatch status {}, check status {}", dispatchStatus, checkStatus));
    // A registration begins with its own change state, which is no ring.
    if (check_) (void)(*check_)();
    checkTimer_ = environment_.queue->schedule(
        platform::TimerSpec{checkInterval, checkInterval, platform::Leeway::upTo(checkLeeway)},
        [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->checkTheDoorbell();
        });
}

void FilterRulesClient::doorbellRang() {
    environment_.log.notice("doorbell rang");
    // So that the next check does not count this ring again.
    if (check_) (void)(*check_)();
    run(sync_.rang());
}

void FilterRulesClient::checkTheDoorbell() {
    if (!check_) return;
    const auto rang = (*check_)();
    // A check that yields no value counts as no ring.
    if (!rang || !*rang) return;
    environment_.log.notice("the doorbell rang unheard; the check caught it");
    run(sync_.rang());
}

void FilterRulesClient::run(FilterRuleSync::Effect effect) {
    switch (effect.kind) {
    case FilterRuleSync::Effect::Kind::ask: ask(effect.askID); return;
    case FilterRuleSync::Effect::Kind::retry:
        environment_.log.notice(fmt::format("daemon did not answer; asking again in {}s, keeping {} rules",
                                            static_cast<std::int64_t>(effect.retryAfter), sync_.hosts().size()));
        later(std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(effect.retryAfter)),
              [](FilterRulesClient& client) { client.run(client.sync_.retryFired()); });
        return;
    case FilterRuleSync::Effect::Kind::none: return;
    }
}

// An ask can fail by an error reply or by its time limit, and either may come late. If ask 5 is
// current when the limit of ask 4 fires, the ids differ and nothing happens, so a newer ask is not
// failed by an older one.
void FilterRulesClient::askFailed(std::int64_t id, const std::string& line) {
    if (sync_.currentAsk() != id || sync_.isStopped()) return;
    environment_.log.error(line);
    run(sync_.failed(id));
}

void FilterRulesClient::ask(std::int64_t id) {
    auto* connection = currentConnection();
    // Having no connection counts as a failed ask, which leaves it to `sync_` to choose what
    // follows.
    if (!connection) {
        run(sync_.failed(id));
        return;
    }
    connection->currentRules(
        [weak = weak_from_this(), id](std::expected<std::optional<std::string>, std::string> reply) {
            auto self = weak.lock();
            if (!self) return;
            // The reply is carried onto the queue before it touches the client, so it cannot
            // interleave with other steps there.
            self->onQueue([id, reply = std::move(reply)](FilterRulesClient& client) mutable {
                if (!reply) return client.askFailed(id, fmt::format("ask {} failed: {}", id, reply.error()));
                client.handleReply(std::move(*reply), id);
            });
        });
    // The limit is not cancelled when a reply arrives; it still fires, and `askFailed` drops it if
    // the ask is no longer current.
    later(askLimit, [id](FilterRulesClient& client) { client.askFailed(id, fmt::format("ask {} timed out", id)); });
}

void FilterRulesClient::handleReply(std::optional<std::string> data, std::int64_t id) {
    // Absent data and data that fails to decode both leave this empty and share the failure path
    // below.
    std::optional<FilterRuleSet> rules;
    if (data) {
        if (auto decoded = decodeJsonText<FilterRuleSet>(*data)) rules = std::move(*decoded);
    }
    if (!rules) {
        // Only the current ask fails over a bad reply; a late one is ignored like any late answer.
        if (sync_.currentAsk() != id || sync_.isStopped()) return;
        environment_.log.error(fmt::format("ask {}: the reply was empty or undecodable", id));
        run(sync_.failed(id));
        return;
    }
    const auto answer = sync_.answered(*rules, id);
    environment_.log.notice(fmt::format(
        "daemon answered: {}, schema {}, {} domains, changed={}, kept={}", caseName(rules->state), rules->schemaVersion,
        rules->domains.size(), answer.rulesChanged, answer.kept ? caseName(*answer.kept) : std::string_view("-")));
    // The owner hears of a change before any report goes out or the next effect runs, so
    // `unresolvedApps()` below is called after `onChange` has returned. If the rules are unchanged
    // and the answer does not restate the report, neither callback is called.
    if (answer.rulesChanged) {
        callbacks_.onChange(
            Rules{sync_.hosts(), sync_.sessionID(), sync_.watchHosts(), sync_.apps(), sync_.watchApps()});
    } else if (answer.restatesReport()) {
        callbacks_.onUnchanged();
    }
    if (answer.kept) {
        send(FilterReport::capable(FilterReport::Outcome::keptPrevious, sync_.sessionID(), sync_.ruleCount(),
                                   environment_.filterVersion, std::string(caseName(*answer.kept)),
                                   callbacks_.unresolvedApps()));
    }
    run(answer.next);
}

// A report is tried once: after a stop or without a connection it is dropped, and a delivery error
// is just logged. The handler copies the log, so it does not need the client to be alive.
void FilterRulesClient::send(const FilterReport& report) {
    if (sync_.isStopped()) return;
    auto data = encodeJsonText(report);
    auto* connection = currentConnection();
    if (!connection) return;
    connection->report(std::move(data), [log = environment_.log](std::string description) {
        log.error("report not delivered: " + description);
    });
}

// Opens the connection on first need and reuses it until it is invalidated or the client stops. An
// interruption leaves it in place. The result may be null, and the next call then tries to open
// one again.
RulesConnection* FilterRulesClient::currentConnection() {
    if (connection_) return connection_.get();
    const auto generation = ++connectionGeneration_;
    connection_ = environment_.openConnection({
        .onInterrupted =
            [log = environment_.log] {
                log.notice("connection interrupted: the daemon exited; not asking until the doorbell rings");
            },
        .onInvalidated =
            [weak = weak_from_this(), generation] {
                auto self = weak.lock();
                if (!self) return;
                self->onQueue([generation](FilterRulesClient& client) {
                    // An invalidation from an earlier connection must not drop its successor: if
                    // generation 1 reports after generation 2 was opened, the numbers differ and
                    // the new connection stays.
                    if (generation != client.connectionGeneration_) return;
                    client.environment_.log.error(
                        "connection invalidated: unknown service name, or the daemon's signature was refused");
                    client.connection_.reset();
                });
            },
    });
    return connection_.get();
}

void FilterRulesClient::stopOnQueue() {
    // Stopping `sync_` first makes late failures and reports return early through their
    // `isStopped()` checks, since delayed steps already scheduled are not removed here.
    sync_.stop();
    checkTimer_.cancel();
    doorbellRegistration_.reset();
    check_.reset();
    // Raised before the connection is invalidated, so that the resulting `onInvalidated` counts as
    // stale and a deliberate stop is not logged as an error.
    ++connectionGeneration_;
    if (auto connection = std::move(connection_)) connection->invalidate();
}

} // namespace mirelund::filter
