// One countdown tick of the running-session card: the view state built again for one second less, the host's
// commit, and the scene's markup rendered with its components' parts, as the web host does after a commit. The
// counters say how many bodies are evaluated again, the bytes the web host sends (the outermost parts whose own
// markup changed) and the bytes of the scene that changed.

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
#include <map>
#include <string>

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

// The bytes between the first and the last difference of two markups.
std::size_t changedBytes(const std::string& before, const std::string& after) {
    std::size_t head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
    std::size_t tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    return after.size() - head - tail;
}

// Each component's own markup, with holes where the components inside it go, by identity ("" for the scene).
using OwnParts = std::map<std::string, html::PartMarkup>;

void collectParts(const html::RenderInputs& inputs, const std::string& identity, html::PartMarkup part, OwnParts& out) {
    for (const auto& hole : part.holes)
        collectParts(inputs, hole.component->identity, html::renderPart(inputs, *hole.component, hole.place), out);
    out[identity] = std::move(part);
}

std::size_t filledSize(const OwnParts& parts, const std::string& identity) {
    const auto& part = parts.at(identity);
    std::size_t size = part.markup.size();
    for (const auto& hole : part.holes) size += filledSize(parts, hole.component->identity);
    return size;
}

// What the web host sends for a commit: the outermost parts whose own markup changed, filled.
std::size_t sentSize(const OwnParts& before, const OwnParts& after, const std::string& identity) {
    const auto was = before.find(identity);
    if (was == before.end() || was->second.markup != after.at(identity).markup) return filledSize(after, identity);
    std::size_t size = 0;
    for (const auto& hole : after.at(identity).holes) size += sentSize(before, after, hole.component->identity);
    return size;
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
                  EnvironmentValues{}, geometryReader([&](Size) {
                      return view(ActiveSessionView{card.get(), {}});
                  }));
    host.start();
    clock.runReady();
    const html::RenderInputs inputs{&host.tree(), host.presentations(), {}};
    std::string scene = html::renderScene(inputs);
    OwnParts parts;
    collectParts(inputs, "", html::renderSceneParts(inputs), parts);
    std::size_t changed = 0;
    std::size_t sent = 0;
    std::size_t evaluations = 0;
    for (auto _ : state) {
        consumed += 1;
        const std::size_t before = host.evaluationCount();
        card.set(cardAt(session, consumed));
        clock.runReady();
        const html::RenderInputs now{&host.tree(), host.presentations(), {}};
        std::string markup = html::renderScene(now);
        OwnParts next;
        collectParts(now, "", html::renderSceneParts(now), next);
        evaluations = host.evaluationCount() - before;
        changed = changedBytes(scene, markup);
        sent = sentSize(parts, next, "");
        scene = std::move(markup);
        parts = std::move(next);
        // Ticks past the session's end would stop changing the countdown.
        if (consumed > 3000) consumed = 900;
    }
    state.counters["sceneBytes"] = double(scene.size());
    state.counters["sentBytes"] = double(sent);
    state.counters["changedBytes"] = double(changed);
    state.counters["evaluations"] = double(evaluations);
}
BENCHMARK(SessionCountdownTick);

} // namespace
} // namespace mirelund::app
