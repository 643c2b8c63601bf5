#pragma once

// What the page fixtures of the browser tests share: a main queue and its tasks, a log to standard error, work
// run on the main queue and waited for, view hosts for the scenes, and the web host serving the fixture's scenes
// until standard input closes. Arguments of such a fixture: the address file, and the folder of the page's assets.

#include "MirelundCore/Uuid.h"
#include "Platform/Log/Logger.h"
#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/Runtime/TaskQueue.h"
#include "Platform/Ui/Node.h"
#include "Platform/Ui/ViewHost.h"
#include "Platform/UiWeb/WebHost.h"

#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirelund::fixtures {

class PageFixture {
public:
    struct Scene {
        std::string name;
        platform::ui::ViewHost* host;
        // Hears what the scene's pages report of the person's settings; absent: the reports are dropped.
        std::function<void(const platform::ui::web::PageEnvironment&)> environmentReported = {};
        platform::ui::web::WebHost::Layout layout = platform::ui::web::WebHost::Layout::fillsWindow;
    };

    PageFixture() : tasks(main) {}

    platform::LiveSerialQueue main{"main"};
    platform::TaskQueue tasks;
    // Puts the pages' texts into this system's words; absent: as the views give them.
    std::function<std::string(std::string_view)> wording;

    [[nodiscard]] platform::Logger logger(const char* category) const {
        return platform::Logger(sink_, "com.example.mirelund.app", category);
    }
    [[nodiscard]] static platform::ui::ViewHost::Clock steadyClock() {
        return {[] { return std::chrono::steady_clock::now().time_since_epoch(); }};
    }
    // A scene's settings in `scheme`: clock times in UTC, on a 24-hour clock.
    [[nodiscard]] static platform::ui::EnvironmentValues environmentIn(platform::ui::ColorScheme scheme) {
        platform::ui::EnvironmentValues environment;
        environment.colorScheme = scheme;
        environment.timeZone = "UTC";
        environment.locale = "en_GB";
        return environment;
    }
    // A view host showing `content`, started; made on the main queue.
    [[nodiscard]] std::unique_ptr<platform::ui::ViewHost> startedHost(platform::ui::EnvironmentValues environment,
                                                                      platform::ui::Node content) {
        auto host = std::make_unique<platform::ui::ViewHost>(main, tasks, steadyClock(), logger("ui"),
                                                             std::move(environment), std::move(content));
        host->start();
        return host;
    }

    template <class Work>
    void onMain(Work work) {
        std::promise<void> done;
        main.post([&] {
            work();
            done.set_value();
        });
        done.get_future().wait();
    }

    // Serves `scenes` under `title`, prints the address (followed by `suffix`) on the first line and serves until
    // standard input closes; then stops the web host on the main queue. Gives the program's exit status.
    int serve(char** argv, const std::vector<Scene>& scenes, const std::string& title, const std::string& suffix = {}) {
        std::string url;
        onMain([&] {
            platform::ui::web::WebHostOptions options;
            options.addressFile = argv[1];
            options.resources = argv[2];
            options.wording = wording;
            web_ = std::make_unique<platform::ui::web::WebHost>(main, logger("web"), options);
            for (const auto& scene : scenes)
                web_->addScene(scene.name, *scene.host, title, scene.environmentReported, scene.layout);
            auto started = web_->start();
            if (started) url = *started + suffix;
            else std::cerr << started.error().describe() << '\n';
        });
        if (url.empty()) return 1;
        std::cout << url << std::endl;
        for (char c; std::cin.get(c);) {}
        onMain([&] { web_.reset(); });
        return 0;
    }

private:
    class StderrSink final : public platform::LogSink {
    public:
        void write(const platform::LogRecord& record) override { std::cerr << record.message << '\n'; }
    };
    std::shared_ptr<StderrSink> sink_ = std::make_shared<StderrSink>();
    std::unique_ptr<platform::ui::web::WebHost> web_;
};

// As the application's scenes do: the page's colour scheme, Reduce Motion and focus become the scene's, and
// `host` is given the scene's `environment` anew.
inline void followPage(const platform::ui::web::PageEnvironment& reported, platform::ui::EnvironmentValues& environment,
                       platform::ui::ViewHost& host) {
    environment.colorScheme = reported.dark ? platform::ui::ColorScheme::dark : platform::ui::ColorScheme::light;
    environment.reduceMotion = reported.reduceMotion;
    environment.appearsActive = reported.active;
    host.setEnvironment(environment);
}

// What a live scene shows when it cannot start, found by the browser test as "live-unavailable": `scene` (say,
// "The live window") needs the daemon, and why it is not there.
inline platform::ui::Node liveUnavailable(const std::string& scene, const std::string& why) {
    return platform::ui::text(scene + " needs the daemon: " + why)
        .accessibilityIdentifier("live-unavailable")
        .padding(10);
}

// The identity of an exhibit's list or session, told from the others by its last byte.
inline Uuid exhibitID(unsigned char tag) {
    Uuid id;
    id.bytes[15] = tag;
    return id;
}

// An exhibit of a fixture page: `view` under its name in a caption, found by the browser test as "exhibit-<name>".
inline platform::ui::Node exhibitFrame(const std::string& name, platform::ui::Node view) {
    namespace ui = platform::ui;
    return ui::vstack(
               ui::HorizontalAlignment::leading, 6,
               {ui::text(name).font(ui::Font{ui::TextStyle::caption}).foregroundStyle(ui::HierarchicalStyle::secondary),
                std::move(view)})
        .padding(10)
        .accessibilityIdentifier("exhibit-" + name);
}

// The exhibits (records of a `name` and a `view`) one under another.
template <class Exhibits>
platform::ui::Node exhibitPage(Exhibits exhibits) {
    namespace ui = platform::ui;
    std::vector<ui::Node> shown;
    for (auto& exhibit : exhibits) shown.push_back(exhibitFrame(exhibit.name, std::move(exhibit.view)));
    return ui::vstack(ui::HorizontalAlignment::leading, 4, std::move(shown)).padding(10);
}

} // namespace mirelund::fixtures
