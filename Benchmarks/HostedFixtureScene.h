#pragma once

// The fixture scene (some two hundred nodes over two observed models) hosted on the virtual clock and shown,
// for the view layer's benchmarks.

#include "Platform/Runtime/TaskQueue.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Ui/Testing/FixtureScene.h"
#include "Platform/Ui/ViewHost.h"

#include <memory>

namespace mirelund::platform::ui {

struct HostedFixtureScene {
    platform::testing::ManualClock clock;
    std::unique_ptr<SerialQueue> main = clock.makeQueue("main");
    TaskQueue tasks{*main};
    ui::testing::FixtureModels models{tasks};
    std::unique_ptr<ViewHost> host;

    HostedFixtureScene() {
        models.lists.setNames(ui::testing::fixtureListNames(24));
        host = makeHost();
        host->start();
        clock.runReady();
    }

    // Another host of the same scene and models, not yet started.
    std::unique_ptr<ViewHost> makeHost() {
        return std::make_unique<ViewHost>(*main, tasks, ViewHost::Clock{[this] { return clock.now(); }},
                                          Logger(std::make_shared<platform::testing::CaptureLogSink>(), "ui", "bench"),
                                          EnvironmentValues{}, ui::testing::fixtureScene(models));
    }
};

} // namespace mirelund::platform::ui
