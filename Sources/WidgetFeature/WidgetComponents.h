#pragma once

// The start widget's shared view pieces: the pill that carries every press (WidgetChip), the square symbol
// tile, the row of list faces, the tint palette, the dark ink background with the colour-scheme rule that goes
// with it, and the progress of a running block. Three environment values steer them: the widget's family, its
// rendering mode and the colour scheme; only full colour is told apart from the other rendering modes.
//
// The countdown and the progress of a running block follow the clock without new timeline entries: they are
// drawn in an animation timeline, which the widget host draws once a second while the face is shown.

#include "MirelundCore/WidgetSetup.h"
#include "Platform/Ui/Environment.h"
#include "Platform/Ui/View.h"
#include "WidgetFeature/StartWidgetFace.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::widget {

enum class WidgetFamily { systemSmall, systemMedium };
enum class WidgetRenderingMode { fullColor, accented, vibrant };

inline const platform::ui::EnvironmentKey<WidgetFamily> widgetFamily{WidgetFamily::systemSmall};
inline const platform::ui::EnvironmentKey<WidgetRenderingMode> widgetRenderingMode{WidgetRenderingMode::fullColor};

namespace WidgetPalette {
// The widget's green for chips, tiles and the progress bar.
[[nodiscard]] platform::ui::Color moss(platform::ui::ColorScheme scheme);
// The system colour of a list's tint name; any other name, a different letter case included, is blue.
[[nodiscard]] platform::ui::Color tint(const std::string& name);
} // namespace WidgetPalette

struct WidgetChip {
    std::string title;
    std::optional<std::string> symbol;

    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
    bool operator==(const WidgetChip&) const = default;
};

struct WidgetTile {
    std::string symbol;
    bool isMuted = false;

    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
    bool operator==(const WidgetTile&) const = default;
};

// The first three lists' faces, overlapping.
struct WidgetListFaces {
    std::vector<WidgetList> lists;

    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
    bool operator==(const WidgetListFaces&) const = default;
};

// The tile as the layouts place it.
[[nodiscard]] platform::ui::Node widgetTile(std::string symbol, bool isMuted);

// Fills from the interval's start to its end as the clock runs.
struct WidgetRunningProgress {
    DateInterval interval;

    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
    bool operator==(const WidgetRunningProgress&) const = default;
};

// The time left to the interval's end as hours, minutes and seconds ("1:05:09"), counting down.
struct WidgetCountdown {
    DateInterval interval;

    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
    bool operator==(const WidgetCountdown&) const = default;
};
[[nodiscard]] std::string countdownText(DateInterval interval, Date now);

// In full colour, the ink gradient; in the other modes nothing, so the system's own background shows.
struct WidgetInkBackground {
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
    bool operator==(const WidgetInkBackground&) const = default;
};

// Turns a press action and the chip a layout made for it into the element the face places: the owner decides
// what a press is (a button that runs an intent, a link), the layouts only place it.
using WidgetPressMaker = std::function<platform::ui::Node(const WidgetPressAction& action, const WidgetChip& chip)>;

// In full colour the content below is shown dark whatever the system's scheme, to match the ink background.
[[nodiscard]] platform::ui::Node inkColorScheme(platform::ui::Node content);
// The same rule for a whole scene: a page takes its colour scheme from its scene's root alone, so a host that
// shows nothing but the widget puts the scheme the rule gives there.
[[nodiscard]] platform::ui::ColorScheme inkScheme(WidgetRenderingMode mode, platform::ui::ColorScheme system);

} // namespace mirelund::widget
