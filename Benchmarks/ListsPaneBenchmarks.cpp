// The Lists pane opened over 64 lists of 500 sites each: the host expands the pane (every row's state, the
// selected list's editor), the page reports the pane's width, and the first markup is rendered, as the web host
// sends it when the Lists section is shown. Goal: under 50 ms. The host's teardown is left out of the time.

#include "AppFeature/Blocklists/BlocklistStore.h"
#include "AppFeature/Blocklists/ListsSettings.h"
#include "AppFeature/Shell/AppPreferences.h"
#include "Platform/Preferences/InMemoryPreferencesDomain.h"
#include "Platform/Preferences/SharedValues.h"
#include "Platform/Runtime/TaskGroup.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TempRoot.h"
#include "Platform/Ui/Testing/FixtureScene.h"
#include "Platform/Ui/ViewHost.h"
#include "Platform/UiHtml/HtmlRenderer.h"

#include <benchmark/benchmark.h>

namespace mirelund::app {
namespace {

using namespace platform::ui;

struct LargeListsPane {
    platform::testing::ManualClock clock;
    std::unique_ptr<platform::SerialQueue> main = clock.makeQueue("main");
    platform::TaskQueue tasks{*main};
    std::shared_ptr<platform::testing::CaptureLogSink> sink = std::make_shared<platform::testing::CaptureLogSink>();
    platform::testing::TempRoot root;
    platform::InMemoryPreferencesDomain domain;
    platform::SharedValues sharedValues{domain, *main, platform::Logger(sink, "bench", "preferences")};
    std::shared_ptr<BlocklistStore> store = std::make_shared<BlocklistStore>(root / "lists", sink);
    std::shared_ptr<ListsSettingsModel> model;
    std::shared_ptr<platform::TaskGroup> group =
        std::make_shared<platform::TaskGroup>(tasks, platform::Logger(sink, "bench", "tasks"));

    LargeListsPane() {
        std::vector<Blocklist> lists;
        for (int l = 0; l < 64; ++l) {
            Blocklist list{Uuid::random(), "List " + std::to_string(l + 1), {}, {}, std::nullopt, std::nullopt,
                           std::nullopt};
            for (int s = 0; s < 500; ++s)
                list.domains.push_back("site" + std::to_string(s) + ".list" + std::to_string(l) + ".example.com");
            lists.push_back(std::move(list));
        }
        store->setLists(std::move(lists));
        model = std::make_shared<ListsSettingsModel>(ListsSettingsModel::Dependencies{
            .store = store,
            .siteImage = [](std::string_view) { return std::optional<IconImage>(); },
            .appIcon = [](std::string_view) { return std::optional<IconImage>(); },
            .installer = std::make_shared<FilterInstallerCalls>(),
            .session = [] { return std::optional<SessionState>(); },
            .isOnBreak = [] { return false; },
            .scheduleStore = std::make_shared<ScheduleStore>(),
            .calendar = [] { return *Calendar::inZone("UTC"); },
            .now = [] { return Date{819'000'000}; },
            .sharedValues = sharedValues,
        });
    }
};

void ListsPaneFirstMarkup(benchmark::State& state) {
    LargeListsPane pane;
    std::size_t bytes = 0;
    std::size_t nodes = 0;
    for (auto _ : state) {
        auto host =
            std::make_unique<ViewHost>(*pane.main, pane.tasks, ViewHost::Clock{[&] { return pane.clock.now(); }},
                                       platform::Logger(pane.sink, "bench", "ui"), EnvironmentValues{},
                                       view(ListsSettings{pane.model, pane.group}));
        host->start();
        for (const auto& id : host->identities())
            if (host->find(id)->as<GeometryReader>()) host->reportSize(id, {860, 560});
        host->commitIfNeeded();
        auto markup = html::renderScene({&host->tree(), host->presentations(), {}});
        benchmark::DoNotOptimize(markup);
        // Closing the pane is not part of opening it: the page has its markup before the host ever goes.
        state.PauseTiming();
        bytes = markup.size();
        nodes = platform::ui::testing::nodeCount(host->tree());
        host.reset();
        pane.model->select(std::nullopt); // the next opening selects the first list again
        state.ResumeTiming();
    }
    state.counters["nodes"] = double(nodes);
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(ListsPaneFirstMarkup)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace mirelund::app
