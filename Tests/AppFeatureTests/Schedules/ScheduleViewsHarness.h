#pragma once

// The schedule views hosted headless in the schedules' world: one virtual clock runs the model, its fake
// daemon and the view host, and the rows' timeline reads the world's wall clock. The person's calendar is UTC
// in "en_US" unless a test says otherwise.

#include "AppFeature/Schedules/ScheduleEditorSheetView.h"
#include "AppFeature/Schedules/SchedulesSettingsPane.h"
#include "AppFeatureTests/Schedules/ScheduleWorld.h"
#include "Platform/Ui/Testing/TreeDump.h"
#include "Platform/Ui/Testing/ViewQuery.h"
#include "Platform/Ui/ViewHost.h"

#include <memory>
#include <string>

namespace mirelund::app::testing {

struct ScheduleViewsHarness {
    ScheduleWorld world;
    std::shared_ptr<SchedulesSettingsModel> model = std::make_shared<SchedulesSettingsModel>(world.modelDependencies());
    std::shared_ptr<platform::TaskGroup> tasks = std::make_shared<platform::TaskGroup>(
        world.main, platform::Logger(world.sink, "com.example.mirelund.app", "ui"));
    std::unique_ptr<platform::ui::ViewHost> host;

    // The tasks the views started end here, while the world they hold on to still stands.
    ~ScheduleViewsHarness() {
        host.reset();
        tasks->cancel();
        world.clock.runReady();
    }

    [[nodiscard]] static platform::ui::EnvironmentValues personIn(std::string locale = "en_US") {
        platform::ui::EnvironmentValues environment;
        environment.locale = std::move(locale);
        environment.timeZone = "UTC";
        return environment;
    }

    platform::ui::ViewHost& show(platform::ui::Node root, platform::ui::EnvironmentValues environment = personIn()) {
        host.reset();
        host = std::make_unique<platform::ui::ViewHost>(
            *world.queue, world.main,
            platform::ui::ViewHost::Clock{[this] { return world.clock.now(); },
                                          [this] { return world.now().sinceReferenceDate; }},
            platform::Logger(world.sink, "com.example.mirelund.app", "ui"), std::move(environment), std::move(root));
        host->start();
        world.clock.runReady();
        return *host;
    }
    platform::ui::ViewHost& showPane(platform::ui::EnvironmentValues environment = personIn()) {
        return show(platform::ui::view(SchedulesSettingsPane{model, tasks, &world.main}), std::move(environment));
    }
    platform::ui::ViewHost& showEditor(ScheduleDraft draft, platform::ui::EnvironmentValues environment = personIn()) {
        return show(platform::ui::view(ScheduleEditorSheetView{model, tasks, std::move(draft), [this] { ++closes; }}),
                    std::move(environment));
    }
    [[nodiscard]] platform::ui::testing::ViewDriver driver() {
        return platform::ui::testing::ViewDriver(*host, [this] { world.clock.runReady(); });
    }
    void advance(double seconds) {
        world.clock.advance(std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(seconds)));
    }

    // The first shown node of kind `K` whose accessibility label reads `label`.
    template <class K>
    [[nodiscard]] platform::ui::testing::Query control(const std::string& label) const {
        for (const auto& identity : host->identities())
            if (const auto* node = host->find(identity);
                node && node->template as<K>() && platform::ui::testing::accessibilityLabel(*node) == label)
                return platform::ui::testing::byIdentity(identity);
        return platform::ui::testing::byIdentity("no " + label);
    }
    // Every shown text, in tree order, joined by " | ": what a reader of the view sees, in one line.
    [[nodiscard]] std::string texts() const {
        std::string out;
        for (const auto& identity : host->identities())
            if (const auto* node = host->find(identity); node && node->template as<platform::ui::Text>())
                out += (out.empty() ? "" : " | ") + node->template as<platform::ui::Text>()->string;
        return out;
    }

    int closes = 0;
};

} // namespace mirelund::app::testing
