// One countdown tick of the running-session card: the view state built again for one second less, the host's
// commit, and the scene's markup rendered as the web host sends it after a commit. The counters say how much
// of the card is evaluated again and how much of the markup changes against what the host sends.

#include "AppFeature/Formatting/ClockTime.h"
#include "AppFeature/Sessions/ActiveSessionViewState.h"
#include "Platform/Observation/Observed.h"
#include "Platform/Runtime/TaskQueue.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Ui/View.h"
#include "Platform/Ui/ViewHost.h"
#include "Platform/UiHtml/HtmlRenderer.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace mirelund::app {
namespace {

using namespace platform::ui;

const auto kBenchCalendar = *Calendar::inZone("UTC");
const Date kBenchNow = *kBenchCalendar.date({2026, 1, 15}, 10, 0);

SessionState benchSession() {
    SessionState session;
    session.id = Uuid::random();
    session.domains = {"social.example", "video.example", "news.example"};
    session.totalDuration = 7200;
    session.breaks = {{1500, 300}, {3300, 600}};
    return session;
}

SessionLists benchLists() {
    SessionLists lists;
    lists.names = {"Social", "News"};
    return lists;
}

// The card as the popover shows it at `consumed` seconds, with its extension offers.
ActiveSessionView::ViewState cardAt(const SessionState& session, double consumed) {
    auto state = ActiveSessionView::ViewState(
        session, session.totalDuration - consumed, consumed, benchLists(), kBenchNow + consumed,
        [](Date date) { return ClockTime::text(date, "en_GB", kBenchCalendar); }, BreakCutStatus::ready);
    ExtendRow::ViewState row;
    row.title = "Extend";
    row.amounts = {{900, "+15m", true}, {1800, "+30m", true}, {3600, "+1h", true}};
    state.extend = row;
    return state;
}

// The bytes between the first and the last difference of two markups: what a patch of the change must carry.
std::size_t changedBytes(const std::string& before, const std::string& after) {
    std::size_t head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
    std::size_t tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    return after.size() - head - tail;
}

void SessionCountdownTick(benchmark::State& state) {
    platform::testing::ManualClock clock;
    auto main = clock.makeQueue("main");
    platform::TaskQueue tasks(*main);
    const SessionState session = benchSession();
    double consumed = 900;
    platform::Observed<ActiveSessionView::ViewState> card(cardAt(session, consumed));
    ViewHost host(*main, tasks, ViewHost::Clock{[&] { return clock.now(); }},
                  platform::Logger(std::make_shared<platform::testing::CaptureLogSink>(), "ui", "bench"),
                  EnvironmentValues{},
                  geometryReader([&](Size) { return view(ActiveSessionView{card.get(), {}}); }));
    host.start();
    clock.runReady();
    std::string sent = html::renderScene({&host.tree(), host.presentations(), {}});
    std::size_t changed = 0;
    std::size_t evaluations = 0;
    for (auto _ : state) {
        consumed += 1;
        const std::size_t before = host.evaluationCount();
        card.set(cardAt(session, consumed));
        clock.runReady();
        std::string markup = html::renderScene({&host.tree(), host.presentations(), {}});
        evaluations = host.evaluationCount() - before;
        changed = changedBytes(sent, markup);
        sent = std::move(markup);
        // Ticks past the session's end would stop changing the countdown.
        if (consumed > 3000) consumed = 900;
    }
    state.counters["sentBytes"] = double(sent.size());
    state.counters["changedBytes"] = double(changed);
    state.counters["evaluations"] = double(evaluations);
}
BENCHMARK(SessionCountdownTick);

} // namespace
} // namespace mirelund::app
