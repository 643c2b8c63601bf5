#pragma once

// The app window over the application's models in the live registry, for a live page fixture: the daemon's test
// form under the sandbox root, the lists stored in a folder of the sandbox, preview clients for what a page cannot
// reach, and a session monitor run on the window's own tasks until the window is destroyed. Each opening of the
// window makes a fresh view model from its registry, as the application does.
//
// A scene derives from it: it takes `registry()`, adds what it needs beyond that, and calls `open()` once, in its
// constructor; `scene()` shows nothing useful before.

#include "AppFeature/Blocklists/AppIdentityClient.h"
#include "AppFeature/Blocklists/Blocklist.h"
#include "AppFeature/Blocklists/BlocklistStore.h"
#include "AppFeature/Blocklists/BlocklistStoreKey.h"
#include "AppFeature/Window/AppWindowView.h"
#include "AppFeature/Window/AppWindowViewModel.h"
#include "DaemonClient/AppDependencies.h"
#include "Platform/Log/StderrLogSink.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Preferences/InMemoryPreferencesDomain.h"
#include "Platform/Preferences/SharedValues.h"
#include "Platform/Ui/View.h"

#include "PageFixture.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace mirelund::fixtures {

class LiveAppWindow {
public:
    ~LiveAppWindow() { tasks_->cancel(); }
    LiveAppWindow(const LiveAppWindow&) = delete;
    LiveAppWindow& operator=(const LiveAppWindow&) = delete;

    [[nodiscard]] platform::ui::Node scene() const { return platform::ui::view(app::AppWindowView{surroundings_}); }

protected:
    explicit LiveAppWindow(PageFixture& fixture)
        : fixture_(fixture), shared_(domain_, fixture.main, fixture.logger("preferences")),
          tasks_(std::make_shared<platform::TaskGroup>(fixture.tasks, fixture.logger("tasks"))) {}

    // The live registry against the daemon under `root`, with `lists` stored in `listsFolder` and this build's
    // number; the application, notification and identity clients are previews.
    [[nodiscard]] platform::DependencyValues registry(const platform::SystemRoot& root,
                                                      const std::filesystem::path& listsFolder,
                                                      std::vector<app::Blocklist> lists) const {
        auto values = platform::DependencyValues({platform::DependencyContext::live, fixture_.main, fixture_.tasks,
                                                  platform::reportingTo(fixture_.logger("issues"))});
        const auto errorsOnly = [] { return std::make_shared<platform::StderrLogSink>(platform::LogLevel::error); };
        auto environment = values[app::appEnvironment];
        environment.root = root;
        environment.logSink = errorsOnly();
        values = values.with(app::appEnvironment, environment);
        const auto store = std::make_shared<app::BlocklistStore>(listsFolder, errorsOnly());
        store->setLists(std::move(lists));
        return values.with(app::blocklists, store)
            .with(app::appBuild, std::string(MIRELUND_BUILD_NUMBER))
            .with(app::application, app::ApplicationClient::preview())
            .with(app::userNotifications, app::UserNotificationClient::preview())
            .with(app::appIdentity, app::AppIdentityClient::preview());
    }

    // A monitor reading the daemon of `values` in its time, sleeping on the fixture's tasks; it hears no doorbell
    // and its surroundings are quiet until a scene says otherwise.
    [[nodiscard]] app::SessionMonitor::Settings monitorSettings(const platform::DependencyValues& values) const {
        const auto time = values[app::timeSource];
        const auto sleep = [&tasks = fixture_.tasks](platform::Duration delay) { return tasks.sleep(delay); };
        return {
            .daemon = values[app::daemonSession],
            .doorbell = app::SessionDoorbellClient::test(),
            .timeSource = time,
            .now = [time] { return time->wallClock(); },
            .sleep = sleep,
            .sleepForLook = sleep,
            .surroundings = app::SessionMonitorSurroundings::quiet(),
        };
    }

    // Starts a monitor of `settings` on the window's tasks and opens the window over `values` with it.
    void open(platform::DependencyValues values, app::SessionMonitor::Settings settings) {
        monitor_ = std::make_shared<app::SessionMonitor>(std::move(settings));
        values = values.with(app::sessionMonitor, monitor_);
        tasks_->spawn("session monitor", monitor_->run());
        surroundings_ = std::make_shared<app::AppWindowSurroundings>(app::AppWindowSurroundings{
            .values = std::move(values),
            .sharedValues = shared_,
            .center = center_,
            .locale = [] { return std::string("en_GB"); },
            .queue = fixture_.tasks,
            .tasks = tasks_,
            .makeModel = {},
            .coverage = {},
        });
        surroundings_->makeModel = [held = surroundings_.get(), &shared = shared_, &center = center_] {
            return std::make_shared<app::AppWindowViewModel>(
                app::AppWindowViewModel::Dependencies::live(held->values, shared, center, held->locale));
        };
    }

    [[nodiscard]] platform::SharedValues& shared() { return shared_; }
    [[nodiscard]] platform::TaskGroup& tasks() { return *tasks_; }
    [[nodiscard]] app::SessionMonitor& monitor() { return *monitor_; }

private:
    PageFixture& fixture_;
    platform::InMemoryPreferencesDomain domain_;
    platform::SharedValues shared_;
    platform::NotificationCenter center_;
    std::shared_ptr<platform::TaskGroup> tasks_;
    std::shared_ptr<app::SessionMonitor> monitor_;
    std::shared_ptr<app::AppWindowSurroundings> surroundings_;
};

} // namespace mirelund::fixtures
