#pragma once

// The app window's surroundings for a live page fixture: the given registry, preferences and notification centre,
// with each opening of the window making a fresh view model from them, as the application does.

#include "AppFeature/Settings/AppWindowView.h"
#include "AppFeature/Settings/AppWindowViewModel.h"

#include <memory>
#include <string>

namespace mirelund::fixtures {

[[nodiscard]] inline std::shared_ptr<app::AppWindowSurroundings>
liveAppWindowSurroundings(platform::DependencyValues values, platform::SharedValues& shared,
                          platform::NotificationCenter& center, const platform::TaskQueue& queue,
                          std::shared_ptr<platform::TaskGroup> tasks) {
    auto surroundings = std::make_shared<app::AppWindowSurroundings>(app::AppWindowSurroundings{
        .values = std::move(values),
        .sharedValues = shared,
        .center = center,
        .locale = [] { return std::string("en_GB"); },
        .queue = queue,
        .tasks = std::move(tasks),
        .makeModel = {},
        .coverage = {},
    });
    surroundings->makeModel = [held = surroundings.get(), &shared, &center] {
        return std::make_shared<app::AppWindowViewModel>(
            app::AppWindowViewModel::Dependencies::live(held->values, shared, center, held->locale));
    };
    return surroundings;
}

} // namespace mirelund::fixtures
