// The popover's two costs a person waits for, in the view host on the virtual clock with the page's markup
// rendered as the web host renders it: opening it (the host made and started over a fresh model, its first
// reads answered at once, the first markup), and one change of the session the monitor holds, through to the
// updated markup. The view layer's press round trip (ui-roundtrip.sh) is the floor they are read against.

#include "AppFeature/Blocklists/BlocklistStoreKey.h"
#include "AppFeature/MenuBar/MenuBarContentView.h"
#include "DaemonClient/AppBuildKey.h"
#include "DaemonClient/AppEnvironment.h"
#include "DaemonClient/ScheduleCalendar.h"
#include "Platform/Preferences/InMemoryPreferencesDomain.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TempRoot.h"
#include "Platform/Ui/ViewHost.h"
#include "Platform/UiHtml/HtmlRenderer.h"

#include <benchmark/benchmark.h>

namespace mirelund::app {
namespace {

using namespace platform::ui;

// The id is made once and reused for the life of the process, so sessions built with different
// `consumed` values are the same session at different moments rather than different sessions.
SessionState popoverBenchSession(double consumed) {
    static const Uuid kID = Uuid::random();
    SessionState session;
    session.id = kID;
    session.domains = {"social.example", "video.example", "news.example"};
    session.totalDuration = 7200;
    session.consumed = consumed;
    return session;
}

// A popover's world whose daemon answers at once: healthy, of this build, with the session it is given.
struct PopoverBench {
    // Members are made in this order and destroyed in reverse. The queue comes from the clock, and
    // the tasks, the shared values and the dependency values are built over the queue, so a member
    // moved above one it uses would be given an object that does not exist yet.
    platform::testing::ManualClock clock;
    std::unique_ptr<platform::SerialQueue> main = clock.makeQueue("main");
    platform::TaskQueue tasks{*main};
    std::shared_ptr<platform::testing::CaptureLogSink> sink = std::make_shared<platform::testing::CaptureLogSink>();
    platform::InMemoryPreferencesDomain domain;
    platform::SharedValues shared{domain, *main, platform::Logger(sink, "bench", "preferences")};
    platform::testing::TempRoot root;
    std::shared_ptr<BlocklistStore> lists = std::make_shared<BlocklistStore>(root / "lists", sink);
    // The daemon's answer to `currentSession`. Empty means that no session runs; a benchmark that
    // wants one sets it before open().
    std::optional<SessionState> session;
    std::shared_ptr<SessionMonitor> monitor;
    platform::DependencyValues values{{platform::DependencyContext::preview, *main, tasks,
                                       platform::reportingTo(platform::Logger(sink, "bench", "issues"))}};

    PopoverBench() {
        lists->setLists({{Uuid::random(),
                          "Social",
                          {"social.example", "video.example"},
                          {},
                          std::nullopt,
                          std::nullopt,
                          std::nullopt},
                         {Uuid::random(), "News", {"news.example"}, {}, std::nullopt, std::nullopt, std::nullopt}});
        auto daemon = DaemonSessionClient::test([](std::string_view) {});
        // The coroutine awaits nothing, so it finishes as soon as it is run. Its build "7" is the
        // same text that `appBuild` gets below; change both together, or the daemon is no longer
        // of this build.
        daemon.healthCheck = []() -> boost::asio::awaitable<DaemonResult<DaemonHealth>> {
            DaemonHealth health;
            health.build = "7";
            health.canManageBlock = true;
            co_return health;
        };
        // `session` is read when the coroutine runs, not when the bench is made, so a value set
        // later is still the one answered. The captured `this` also means that the bench must stay
        // at its address while the client is in use.
        daemon.currentSession = [this]() -> boost::asio::awaitable<DaemonResult<std::optional<SessionState>>> {
            co_return session;
        };
        // Both answers are in place before the client is handed on, here to the monitor and below
        // to the dependency values.
        monitor = std::make_shared<SessionMonitor>(daemon, SessionDoorbellClient::test());
        AppEnvironment environment;
        environment.logSink = sink;
        // The values made with the bench carry only the context, the queue, the tasks and the
        // issue reporter. The chain adds the rest, and its result has to be stored back before
        // open() builds a model from it.
        values = values.with(appEnvironment, environment)
                     .with(daemonSession, daemon)
                     .with(application, ApplicationClient::preview())
                     .with(scheduleCalendar, ScheduleCalendar::fixed(*Calendar::inZone("UTC")))
                     .with(appBuild, std::string("7"))
                     .with(blocklists, lists)
                     .with(sessionMonitor, monitor)
                     .with(scheduleStore, std::make_shared<ScheduleStore>())
                     .with(popoverNeighbours, PopoverNeighbours::quiet())
                     .with(userNotifications, UserNotificationClient::preview());
    }

    // Makes a fresh model and host over the bench's lasting lists, monitor and values. The host's
    // clock calls back into this bench, so the bench must outlive each host it returns.
    std::unique_ptr<ViewHost> open() {
        auto model =
            std::make_shared<MenuBarContentViewModel>(values, MenuBarContentViewModel::Surroundings{shared, "en_GB"});
        auto host = std::make_unique<ViewHost>(*main, tasks, ViewHost::Clock{[this] { return clock.now(); }},
                                               platform::Logger(sink, "ui", "bench"), EnvironmentValues{},
                                               view(MenuBarContentView{std::move(model)}));
        host->start();
        // Work that starting the host has queued runs here, without real waiting, so the caller
        // gets a tree that is ready to render.
        clock.runReady();
        return host;
    }
};

void PopoverOpenedToFirstMarkup(benchmark::State& state) {
    PopoverBench bench;
    std::size_t bytes = 0;
    // The host is destroyed at the end of each pass, so taking it down is timed along with opening
    // it. `session` stays empty here: this is the popover with no session running.
    for (auto _ : state) {
        auto host = bench.open();
        bytes = html::renderScene({&host->tree(), host->presentations(), {}}).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["sceneBytes"] = double(bytes);
}
BENCHMARK(PopoverOpenedToFirstMarkup)->Unit(benchmark::kMicrosecond);

void PopoverSessionChangeToMarkup(benchmark::State& state) {
    PopoverBench bench;
    // Set before open(), so the first reads find the session that the loop then changes, at the
    // 900 seconds where `consumed` starts.
    bench.session = popoverBenchSession(900);
    auto host = bench.open();
    double consumed = 900;
    std::size_t evaluations = 0;
    for (auto _ : state) {
        // Each pass differs from the one before, so there is a change to carry through: 900
        // becomes 901 and so on up to 3001, which goes back to 900. That stays well short of the
        // session's 7200 seconds.
        consumed = consumed > 3000 ? 900 : consumed + 1;
        // Taken before the change, so the difference below leaves out the evaluations of the
        // opening and of earlier passes. The counter reports the last pass.
        const std::size_t before = host->evaluationCount();
        bench.monitor->adopt(popoverBenchSession(consumed));
        // What the change has queued must run before the tree is rendered, so that the markup
        // belongs to this pass.
        bench.clock.runReady();
        auto markup = html::renderScene({&host->tree(), host->presentations(), {}});
        benchmark::DoNotOptimize(markup);
        evaluations = host->evaluationCount() - before;
    }
    state.counters["evaluations"] = double(evaluations);
}
BENCHMARK(PopoverSessionChangeToMarkup)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace mirelund::app
