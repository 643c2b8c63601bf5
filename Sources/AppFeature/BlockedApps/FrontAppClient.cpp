/*
 * Turns window-server notices and application queries into blocked-app events, and hides or
 * activates applications. The live operations share one record of settings and cached identities,
 * so a listing and an event stream reuse what the other has read. A notice passes through `event`,
 * which looks up the identity on activation and launch, answers waking and session activation with
 * a full list, and drops the pid's cache entries on termination. The mutex guards the cache alone.
 */
#include "AppFeature/BlockedApps/FrontAppClient.h"

#include <boost/system/system_error.hpp>

#include <chrono>
#include <limits>
#include <mutex>

namespace mirelund::app {
namespace {

using namespace std::chrono_literals;
using Pid = FrontAppClient::Pid;

// 100 looks, each after a 10 ms wait, give an application about a second to hide.
constexpr int kHideLooks = 100;
constexpr auto kHideLookInterval = 10ms;

struct FrontAppShared {
    explicit FrontAppShared(FrontAppClient::Settings given) : settings(std::move(given)) {}
    FrontAppClient::Settings settings;
    std::mutex mutex;
    IdentityCache cache;

    [[nodiscard]] RunningApp runningApp(const platform::ScreenApp& app) {
        std::optional<IdentityCache::App> known;
        {
            // Held across the read, so one process's code is read once however many ask.
            std::lock_guard lock(mutex);
            // The start time is asked for even when the process is cached, because it tells a
            // reused pid apart: pid 40 started at tick 100 and pid 40 started at tick 900 are two
            // entries.
            const IdentityCache::Key key{app.pid, settings.launchDate(app.pid)};
            if (auto cached = cache.entries.find(key); cached != cache.entries.end()) {
                known = cached->second;
            } else {
                if (auto identity = settings.identityOf(app.pid)) {
                    // The name is looked up before the identity is moved into the entry; in the
                    // other order `nameOf` would get a moved-from value.
                    auto name = settings.nameOf(*identity);
                    known = IdentityCache::App{std::move(*identity), std::move(name)};
                }
                cache.entries.emplace(key, known);
            }
        }
        // Built from the copy in `known`, so the lock is already released and a `forget` meanwhile
        // cannot pull the entry away.
        RunningApp running{app.pid, app.name, std::nullopt, std::nullopt, app.isHidden};
        if (known) {
            running.signingID = known->identity.identifier;
            running.teamID = known->identity.team;
            // An empty installed name counts as none, so the name set above stays.
            if (known->name && !known->name->empty()) running.name = *known->name;
        }
        return running;
    }

    [[nodiscard]] BlockedApps::Event list() {
        const auto listed = settings.server->applications();
        BlockedApps::Events::Listed event{{}, std::nullopt};
        for (const auto& app : listed.apps) event.apps.push_back(runningApp(app));
        if (listed.front) event.front = *listed.front;
        return event;
    }

    [[nodiscard]] std::optional<BlockedApps::Event> event(const platform::WorkspaceNotice& notice) {
        using Kind = platform::WorkspaceNotice::Kind;
        switch (notice.kind) {
        case Kind::activated: return BlockedApps::Events::CameToFront{runningApp(notice.app)};
        case Kind::launched: return BlockedApps::Events::Launched{runningApp(notice.app)};
        case Kind::hidden: return BlockedApps::Events::Hidden{notice.app.pid};
        case Kind::unhidden: return BlockedApps::Events::Unhidden{notice.app.pid};
        case Kind::terminated: {
            // `runningApp` locks this same non-recursive mutex, so the lock is confined to this
            // case and must not be widened to the whole switch.
            std::lock_guard lock(mutex);
            cache.forget(notice.app.pid);
            return BlockedApps::Events::Quit{notice.app.pid};
        }
        case Kind::woke:
        // The full list covers whatever changed while the machine slept or the session was away.
        case Kind::sessionActive: return list();
        }
        return std::nullopt;
    }
};

// The handler holds the record weakly, so an open stream does not keep it alive; once the record
// is gone, notices are ignored. The termination callback owns the observation and replaces it with
// an empty one when the stream ends.
platform::AsyncStream<BlockedApps::Event> eventsOf(const std::shared_ptr<FrontAppShared>& shared) {
    auto [stream, feed] = platform::makeStream<BlockedApps::Event>(std::numeric_limits<std::size_t>::max());
    auto observation = std::make_shared<platform::HostObservation>(shared->settings.server->observeWorkspace(
        [weak = std::weak_ptr(shared), feed](const platform::WorkspaceNotice& notice) {
            if (auto live = weak.lock()) {
                if (auto event = live->event(notice)) feed.yield(std::move(*event));
            }
        }));
    feed.onTermination([observation] { *observation = {}; });
    // A structured binding is not moved implicitly on return, so the move is spelled out.
    return std::move(stream);
}

// `shared` is taken by value so that the coroutine's frame keeps the server alive across the
// sleeps; `server` is only a reference into it.
boost::asio::awaitable<bool> hideApp(std::shared_ptr<FrontAppShared> shared, Pid pid) {
    auto& server = *shared->settings.server;
    const auto app = server.application(pid);
    if (!app || app->isHidden) co_return true;
    server.hide(pid);
    for (int look = 0; look < kHideLooks; ++look) {
        try {
            co_await shared->settings.clock.sleep(kHideLookInterval);
        } catch (const boost::system::system_error&) {
            // A cancelled caller still gets its answer.
        }
        const auto now = server.application(pid);
        if (!now || now->isHidden) co_return true;
    }
    // One more reading follows the hundredth look and settles the answer; an application that has
    // gone by then still counts as hidden.
    const auto last = server.application(pid);
    co_return !last || last->isHidden;
}

boost::asio::awaitable<bool> hidden() { co_return true; }

// Finished before it is returned, so a reader reaches the end at once instead of waiting for
// events.
platform::AsyncStream<BlockedApps::Event> endedStream() {
    auto [stream, feed] = platform::makeStream<BlockedApps::Event>(1);
    feed.finish();
    return std::move(stream);
}

BlockedApps::Event emptyList() { return BlockedApps::Events::Listed{}; }

} // namespace

FrontAppClient FrontAppClient::live(Settings settings) {
    auto shared = std::make_shared<FrontAppShared>(std::move(settings));
    return {
        [shared] { return eventsOf(shared); },
        [shared] { return shared->list(); },
        [shared](Pid pid) { return hideApp(shared, pid); },
        [shared](Pid pid) { shared->settings.server->activate(pid); },
        [shared] { return static_cast<Pid>(shared->settings.server->ownPID()); },
    };
}

FrontAppClient FrontAppClient::unimplemented(IssueReporter reportIssue) {
    return {
        [reportIssue] {
            reportIssue(unimplementedIssue("FrontAppClient.events"));
            return endedStream();
        },
        [reportIssue] {
            reportIssue(unimplementedIssue("FrontAppClient.list"));
            return emptyList();
        },
        [reportIssue](Pid) {
            reportIssue(unimplementedIssue("FrontAppClient.hide"));
            return hidden();
        },
        [reportIssue](Pid) { reportIssue(unimplementedIssue("FrontAppClient.activate")); },
        [reportIssue] {
            reportIssue(unimplementedIssue("FrontAppClient.ownPID"));
            return Pid{0};
        },
    };
}

FrontAppClient FrontAppClient::preview() {
    return {endedStream, emptyList, [](Pid) { return hidden(); }, [](Pid) {}, [] { return Pid{0}; }};
}

} // namespace mirelund::app
