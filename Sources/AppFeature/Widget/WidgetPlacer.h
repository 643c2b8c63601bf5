#pragma once

// Places a start widget on the desktop, as "Add Widget" asks: the widget host shows it in a small window of its
// own, keeps it where the person puts it and brings it back when the host starts again. The live form hands the
// size to the host beside the application ("MirelundWidgets --add small|medium", which reaches the running host
// over the host's own socket, or starts a host that places it) and returns at once; a host that cannot be
// started is logged. A test registry reports the call.

#include "Platform/Dependencies/DependencyValues.h"
#include "WidgetFeature/WidgetComponents.h"

#include <functional>

namespace mirelund::app {

struct WidgetPlacer {
    std::function<void(widget::WidgetFamily)> place;

    using Value = WidgetPlacer;
    [[nodiscard]] static Value liveValue(const platform::DependencyValues& values);
    [[nodiscard]] static Value testValue(const platform::DependencyValues& values);
};
inline constexpr platform::Dependency<WidgetPlacer> widgetPlacer;

// What the widget host's "--add" takes for a family.
[[nodiscard]] std::string_view addArgument(widget::WidgetFamily family);

} // namespace mirelund::app
