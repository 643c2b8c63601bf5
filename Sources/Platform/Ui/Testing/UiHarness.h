#pragma once

// A scene hosted headless on the virtual clock: the main queue and its task queue, a host over a root node,
// and a driver that settles by running what is ready on the clock.

#include "Platform/Runtime/TaskQueue.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Ui/Testing/ViewQuery.h"
#include "Platform/Ui/ViewHost.h"

#include <chrono>
#include <memory>

namespace mirelund::platform::ui {

class UiHarness {
public:
    platform::testing::ManualClock clock;
    std::unique_ptr<SerialQueue> main = clock.makeQueue("main");
    TaskQueue tasks{*main};
    std::shared_ptr<platform::testing::CaptureLogSink> sink = std::make_shared<platform::testing::CaptureLogSink>();
    std::unique_ptr<ViewHost> host;

    // Hosts `root` and shows it.
    ViewHost& show(Node root, EnvironmentValues environment = {}) {
        host = std::make_unique<ViewHost>(*main, tasks, ViewHost::Clock{[this] { return clock.now(); }},
                                          Logger(sink, "com.example.mirelund.app", "ui"), std::move(environment),
                                          std::move(root));
        host->start();
        clock.runReady();
        return *host;
    }
    ui::testing::ViewDriver driver() {
        return ui::testing::ViewDriver(*host, [this] { clock.runReady(); });
    }
    void advance(double seconds) {
        clock.advance(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds)));
    }
};

} // namespace mirelund::platform::ui
