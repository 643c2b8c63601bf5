// Serves the uninstall sheet for the browser test, in each of its stages, over a plain page that stands in for the
// General pane: the sheet is driven by a real uninstall model over a scripted client, held at each stage. Scenes:
// "reading", "refused", "confirming", "running", "stopped", "finished", and "confirming-dark", "finished-dark".
// The page under the sheet says the last action the sheet sent and whether the sheet was closed. Prints the base
// URL on its first line, then serves until its standard input closes. Arguments: the address file, and the folder
// of the page's assets.

#include "MirelundCore/Text/PlatformWords.h"
#include "AppFeature/Removal/UninstallModel.h"
#include "AppFeature/Removal/UninstallSheet.h"
#include "Platform/Observation/Observed.h"
#include "Platform/Runtime/TaskGroup.h"

#include "../AppFeatureTests/Removal/ScriptedUninstall.h"
#include "PageFixture.h"

#include <iostream>
#include <memory>

using namespace mirelund;
using namespace mirelund::platform;
using app::removalTesting::ScriptedUninstall;

namespace {

// Monday 2026-03-02 10:00:00 UTC.
const Date kSheetNow = Date::fromUnixSeconds(1'772'445'600);

// One stage: its scripted system, its model, and what the page under the sheet shows.
struct SheetStage {
    // Declared before the model, and so destroyed after it, because the model's client is made
    // from this script.
    ScriptedUninstall scripted;
    std::shared_ptr<app::UninstallModel> model;
    // Starts open. The callback given to the model sets it to false, which takes the sheet away
    // and turns the page's text to "Sheet closed".
    Observed<bool> shown{true};
    // Stays "none" until the sheet sends something other than `appeared`.
    Observed<std::string> lastAction{"none"};
};

[[nodiscard]] std::string actionName(app::UninstallSheet::ViewAction action) {
    using Action = app::UninstallSheet::ViewAction;
    switch (action) {
    case Action::appeared: return "appeared";
    case Action::uninstallTapped: return "uninstallTapped";
    case Action::cancelTapped: return "cancelTapped";
    case Action::closeTapped: return "closeTapped";
    case Action::quitTapped: return "quitTapped";
    }
    // Reached only by a value outside the enumeration, since each case above returns. A new action
    // needs a case of its own, or the page would show an empty name for it.
    return {};
}

struct StagePage {
    std::shared_ptr<SheetStage> stage;
    TaskGroup* tasks;

    // The task group is left out of the comparison because all stages share one; the stage alone
    // tells two pages apart.
    bool operator==(const StagePage& other) const { return stage == other.stage; }

    [[nodiscard]] ui::Node body(ui::ViewContext&) const {
        auto base =
            ui::vstack(
                ui::HorizontalAlignment::leading, 8,
                {ui::text("General").font(ui::Font::system(22, ui::FontWeight::bold)),
                 ui::text("Last action: " + stage->lastAction.get()).accessibilityIdentifier("last-action"),
                 ui::text(stage->shown.get() ? "Sheet shown" : "Sheet closed").accessibilityIdentifier("sheet-shown")})
                .padding(24)
                .frame(ui::Frame::filling(ui::Alignment::topLeading()));
        // The function captures copies, so it can be called after `body` has returned, and its
        // share in the stage keeps the model alive for the sheet's handler.
        return app::presentingUninstallSheet(
            std::move(base), [stage = stage, tasks = tasks]() -> std::optional<app::UninstallSheet> {
                // No value means no sheet, which leaves just the page with its two lines of state.
                if (!stage->shown.get()) return std::nullopt;
                return app::UninstallSheet{stage->model->viewState(),
                                           [stage, tasks](app::UninstallSheet::ViewAction action) {
                                               // `appeared` is not recorded, as it would replace
                                               // "none" before anyone had pressed a thing. It still
                                               // goes to the model below, because in the stages
                                               // that `main` does not run itself nothing else
                                               // performs it.
                                               if (action != app::UninstallSheet::ViewAction::appeared)
                                                   stage->lastAction.set(actionName(action));
                                               // The action's name is on the page before the
                                               // model's work ends, so a test can read it even in a
                                               // stage whose work is held.
                                               tasks->spawn("sheet action", stage->model->perform(action));
                                           }};
            });
    }
};

// A wait that lasts as long as the page is served: holds a stage where it is.
[[nodiscard]] boost::asio::awaitable<void> holdStage(const TaskQueue& queue) {
    // The wait is long but finite: after 24 hours "reading" would go on to its verdict and
    // "running" to its removal.
    co_await queue.sleep(std::chrono::hours(24));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: UninstallSheetFixture <address file> <assets folder>\n";
        return 64;
    }
    fixtures::PageFixture fixture;
    fixture.wording = &PlatformWords::forLinux;
    std::vector<std::unique_ptr<ui::ViewHost>> hosts;
    std::vector<std::shared_ptr<SheetStage>> stages;
    std::vector<fixtures::PageFixture::Scene> scenes;
    std::unique_ptr<TaskGroup> tasks;
    // Refers to the fixture, which is declared first and so outlives the scripts and models that
    // hold copies of this.
    const auto held = [&fixture] { return holdStage(fixture.tasks); };
    using Kind = app::RemovalKind;
    struct StageScript {
        std::string name;
        ui::ColorScheme scheme;
        // May change the scripted answers, or replace a function of the client itself, as the two
        // held stages do.
        std::function<void(ScriptedUninstall&, app::UninstallClient&)> script;
        // When true, `main` takes the model through `appeared` and `uninstallTapped` itself; when
        // false, the stage rests where `appeared` leaves it.
        bool run;
    };
    // The order matters: the dark scenes below pick "confirming" as entry 2 and "finished" as
    // entry 5.
    const std::vector<StageScript> scripts{
        {"reading", ui::ColorScheme::light,
         [&](ScriptedUninstall&, app::UninstallClient& client) {
             // The coroutine reads `held` through the function object it was called on, so that
             // object has to be alive when the body runs.
             client.assess = [held]() -> boost::asio::awaitable<app::RemovalVerdict> {
                 co_await held();
                 co_return app::RemovalVerdict::allowed(Kind::nothingRegistered());
             };
         },
         false},
        {"refused", ui::ColorScheme::light,
         [](ScriptedUninstall& s, app::UninstallClient&) {
             // 1500 seconds are 25 minutes, so the session in the refusal ends at 10:25 UTC by the
             // fixed clock.
             s.verdicts = {app::RemovalVerdict::refused(app::RemovalRefusal::sessionRunning(kSheetNow + 1500))};
         },
         false},
        {"confirming", ui::ColorScheme::light,
         [](ScriptedUninstall& s, app::UninstallClient&) {
             s.verdicts = {app::RemovalVerdict::allowed(Kind::daemonAnswers())};
             Schedule evening;
             evening.id = Uuid::random();
             evening.name = "Deep work";
             evening.weekdays = {2};
             // 14 * 60 + 30 = 870 minutes, thus 14:30, which is later in the day than the fixed
             // time of 10:00.
             evening.startMinute = 14 * 60 + 30;
             s.schedules = std::vector<Schedule>{evening};
         },
         false},
        {"running", ui::ColorScheme::light,
         [&](ScriptedUninstall&, app::UninstallClient& client) {
             // Only the removal is held; the steps before it get the script's usual answers, so
             // the sheet stops in the middle of its work.
             client.removeComponent = [held]() -> boost::asio::awaitable<app::ComponentRemoval> {
                 co_await held();
                 co_return app::ComponentRemoval::removed();
             };
         },
         true},
        {"stopped", ui::ColorScheme::light,
         [&](ScriptedUninstall& s, app::UninstallClient&) {
             s.configurations = {app::FilterConfiguration::absent, app::FilterConfiguration::on};
             // Both paths lie under the home folder given in the model's settings below.
             s.notRemoved = {"/home/ana/.cache/com.example.mirelund.app",
                             "/home/ana/.cache/com.example.mirelund.app.updater"};
         },
         true},
        {"finished", ui::ColorScheme::light,
         [&](ScriptedUninstall& s, app::UninstallClient&) {
             s.removal = app::FilterRemoval::of(app::FilterRemoval::Case::removedAfterRestart);
             s.configurations = {app::FilterConfiguration::off, app::FilterConfiguration::absent};
             s.recycled = false;
         },
         true},
    };
    fixture.onMain([&] {
        // Made before any stage, because each page takes a pointer to the group and the run stages
        // start work on it.
        tasks = std::make_unique<TaskGroup>(fixture.tasks, fixture.logger("tasks"));
        // Name and scheme are passed apart from the script, so that one script can be served
        // twice, in light and in dark.
        const auto addStage = [&](const StageScript& script, const std::string& name, ui::ColorScheme scheme) {
            auto stage = std::make_shared<SheetStage>();
            auto client = stage->scripted.client();
            // Runs before the model is built, as the model is given the client as it stands at
            // that point.
            script.script(stage->scripted, client);
            stage->model = std::make_shared<app::UninstallModel>(
                app::UninstallModel::Settings{
                    .client = client,
                    .now = [] { return kSheetNow; },
                    .calendar = [] { return Calendar::inZone("UTC").value().withLocale("en_US"); },
                    .locale = [] { return std::string("en_US"); },
                    .home = "/home/ana"},
                [weak = std::weak_ptr<SheetStage>(stage)] {
                    // The stage owns the model and the model owns this callback, so a shared
                    // pointer here would be a cycle that is never freed.
                    if (auto live = weak.lock()) live->shown.set(false);
                });
            if (script.run) {
                // The stage is a parameter, not a capture: parameters are kept in the coroutine's
                // frame, while this lambda object is gone at the end of the statement. These
                // actions go straight to the model, so the page still says "Last action: none".
                tasks->spawn("prepare and run", [](std::shared_ptr<SheetStage> stage) -> boost::asio::awaitable<void> {
                    co_await stage->model->perform(app::UninstallSheet::ViewAction::appeared);
                    // Waits for `appeared` to finish first, so the tap meets a model that has
                    // already prepared.
                    co_await stage->model->perform(app::UninstallSheet::ViewAction::uninstallTapped);
                }(stage));
            }
            ui::EnvironmentValues environment;
            environment.colorScheme = scheme;
            hosts.push_back(std::make_unique<ui::ViewHost>(fixture.main, fixture.tasks, fixture.steadyClock(),
                                                           fixture.logger("ui"), environment,
                                                           ui::view(StagePage{stage, tasks.get()})));
            hosts.back()->start();
            // The scene keeps a raw pointer. It stays good as `hosts` grows, since only the owning
            // pointers move.
            scenes.push_back({name, hosts.back().get()});
            stages.push_back(std::move(stage));
        };
        for (const auto& script : scripts) addStage(script, script.name, script.scheme);
        addStage(scripts[2], "confirming-dark", ui::ColorScheme::dark);
        addStage(scripts[5], "finished-dark", ui::ColorScheme::dark);
    });
    const int status = fixture.serve(argv, scenes, "Mirelund");
    fixture.onMain([&] {
        // The tasks go first, as their work runs on the models; then the hosts, whose pages share
        // the stages; then the stages.
        tasks.reset();
        hosts.clear();
        stages.clear();
    });
    return status;
}
