#pragma once

#include "MirelundCore/Calendar/Calendar.h"
#include "MirelundCore/Date.h"
#include "MirelundCore/WidgetStore.h"
#include "MirelundWidgets/Placement.h"
#include "Platform/Clocks/Alarms.h"
#include "Platform/Log/Logger.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Runtime/TaskQueue.h"
#include "Platform/Ui/Environment.h"
#include "Platform/Ui/ViewHost.h"
#include "WidgetFeature/WidgetComponents.h"
#include "WidgetFeature/WidgetPlaces.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mirelund::widget {

// What the widget host takes from the process it runs in. The program builds the live one; a test builds one
// over the virtual clock, temp folders and recording stand-ins, and runs the very same host.
struct WidgetHostEnvironment {
    // Everything the host does runs here: timelines, presses, pages, the reload doorbell.
    platform::SerialQueue& main;
    const platform::TaskQueue& tasks;
    // Waits until a timeline's next entry on the wall clock, through suspend and clock sets.
    std::shared_ptr<platform::Alarms> alarms;
    std::function<Date()> now;
    std::function<Calendar()> calendar;
    std::string locale;
    // The app group's records; absent when the user has no home to keep them in.
    std::optional<std::filesystem::path> container;
    WidgetPlaces places;
    // Calls `onRing` on `main` each time the application asks for new timelines, until the handle is dropped;
    // the live form hears the reload doorbell.
    std::function<std::shared_ptr<void>(std::function<void()> onRing)> hearReloads;
    std::filesystem::path placementsFile;
    // Hands a "mirelund:" link to the application (which is started when none runs).
    std::function<void(const std::string& url)> openURL;
    // The page of a placement in a window of its own; `onClosed` runs when the person closes it. Absent in tests,
    // which query the scenes headless.
    std::function<void(const Placement&, const std::string& url, std::function<void()> onClosed)> showWindow;
    std::function<void(const Placement&)> closeWindow;
    // Where the window of a placement is now, for the placement file.
    std::function<std::optional<std::pair<int, int>>(const Placement&)> windowPosition;
    // Serves each placement's scene as a page; absent in tests.
    std::function<std::optional<std::string>(const Placement&, platform::ui::ViewHost&)> servePage;
    std::function<void(const Placement&)> stopPage;
    platform::ui::ViewHost::Clock viewClock;
    WidgetRenderingMode renderingMode = WidgetRenderingMode::fullColor;
    platform::ui::ColorScheme colorScheme = platform::ui::ColorScheme::light;
    std::function<std::array<std::uint8_t, 16>()> randomBytes;
    std::shared_ptr<platform::LogSink> logSink;
};

} // namespace mirelund::widget
