// The app picker narrowed by one typed letter over 2,000 installed apps: the search text set and the sheet's view
// state computed afresh (a search of every name, each row's refusal and icon), as each keystroke does.

#include "AppFeature/Blocklists/AppPickerModel.h"
#include "Platform/Testing/TestRegistry.h"

#include <benchmark/benchmark.h>

namespace mirelund::app {
namespace {

// Builds 2,000 made-up apps with an icon each and loads them into a picker model, which the
// benchmark then searches by one letter at a time. The model reads the apps, icons and list back
// through callbacks that capture this object, so it must stay at one address. The model is
// declared last and so destroyed first, while what those callbacks read still exists.
struct PickerOverManyApps {
    platform::testing::TestRegistry registry;
    std::vector<InstalledApp> apps;
    std::map<std::string, IconImage> icons;
    Blocklist list;
    std::unique_ptr<AppPickerModel> model;

    PickerOverManyApps() {
        static constexpr const char* kWords[] = {"Atlas", "Beacon", "Cinder", "Delta",
                                                 "Ember", "Fable",  "Grove",  "Harbor"};
        static constexpr const char* kKinds[] = {"Notes",  "Chat", "Mail",   "Music",
                                                 "Photos", "Maps", "Reader", "Studio"};
        for (int i = 0; i < 2000; ++i) {
            const auto id = "org.example.app" + std::to_string(i);
            // The first word changes with each app and the second every eight: app 10 is "Cinder
            // Chat 10". The 64 pairs repeat, and the number keeps names distinct.
            apps.push_back({"/usr/share/applications/" + id + ".desktop",
                            std::string(kWords[i % 8]) + " " + kKinds[(i / 8) % 8] + " " + std::to_string(i), id,
                            InstalledApp::Developer{"Q1W2E3R4T5"}});
            icons.emplace(id, IconImage{std::make_shared<const std::string>("\x89PNG\r\n\x1a\n")});
        }
        list.name = "Work";
        AppIdentityClient identity{[this]() -> boost::asio::awaitable<std::vector<InstalledApp>> { co_return apps; },
                                   [this](std::string id) -> std::optional<IconImage> { return icons.at(id); }};
        model = std::make_unique<AppPickerModel>(
            list.id, [this] { return std::optional(list); }, [](Blocklist) {},
            registry.values(platform::DependencyContext::test).with(appIdentity, identity));
        (void)registry.onMain([](AppPickerModel& m) -> boost::asio::awaitable<int> {
            // The model comes in as a parameter, not a capture, because a coroutine's frame keeps
            // its parameters but not the lambda object.
            co_await m.load();
            co_return 0;
        }(*model));
    }
};

void AppPickerTypedLetterOver2000Apps(benchmark::State& state) {
    PickerOverManyApps picker;
    static constexpr const char* kTyped[] = {"a", "e", "m", "o", "s"};
    std::size_t keystroke = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        // Consecutive keystrokes differ, so the search text changes on every pass; the sixth is
        // "a" again.
        picker.model->setSearch(kTyped[keystroke++ % 5]);
        auto shown = picker.model->viewState();
        rows = shown.rows.size();
        benchmark::DoNotOptimize(shown);
    }
    // The count from the last letter typed, not an average over the five.
    state.counters["rows"] = double(rows);
}
BENCHMARK(AppPickerTypedLetterOver2000Apps)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace mirelund::app
