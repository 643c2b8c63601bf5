#pragma once

// The application's item in the desktop's tray (a StatusNotifierItem): exported at /StatusNotifierItem on the
// user's session bus under "org.kde.StatusNotifierItem-<pid>-1" and registered with the tray's watcher
// (org.kde.StatusNotifierWatcher), again each time the watcher's name gets a new owner, so an item outlives a
// restart of the panel. Hosts read its Category ("ApplicationStatus"), Id, Title, Status, IconThemePath,
// IconName, IconPixmap, ToolTip and ItemIsMenu (false), and hear NewTitle, NewIcon, NewToolTip and NewStatus when
// `show` changes them; showing what is already shown sends nothing.
//
// An icon shown without pixmaps takes those `iconTheme` holds for its name (see `themePixmaps`), read once per
// name, so that a host that draws only pixels shows the same picture as one that looks the name up there.
//
// Activate(x, y) calls `activated` on the main queue with the point, or with none when the point is not a
// plausible screen position. Activations that arrive while one waits for the main queue are dropped, so a
// peer that floods the item costs one call at a time. SecondaryActivate, ContextMenu and Scroll are answered
// and do nothing. Any program of the user's may call these: none of them does more than Activate.
//
// Whether a tray shows the item is reported to `hostChanged` on the main queue: first when the first
// registration ends, then at each change. `absent` means no watcher took the item (none on the bus, it
// refused, it left, or the bus itself is missing or lost); each change to `absent` logs one line with the
// reason. The item never connects to a lost bus again.
//
// Threads: create, use and destroy the item on the main queue; no callback runs once it is destroyed. The
// connection is served on `bus`, which no work of the item ever blocks, so it may be the main queue itself.

#include "Platform/Log/Logger.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Tray/StatusItemContent.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mirelund::platform {

struct ScreenPoint {
    int x = 0;
    int y = 0;

    bool operator==(const ScreenPoint&) const = default;
};

enum class TrayHost { registered, absent };

class StatusItem {
public:
    // Coordinates beyond this, either way, are no screen's.
    static constexpr int maxCoordinate = 1 << 15;

    struct Settings {
        SerialQueue& bus;
        SerialQueue& main;
        // A bus address; empty for the user's session bus.
        std::string address;
        // The item's Id: the application's bundle identifier.
        std::string id;
        // A folder of icon themes where hosts look the icon's name up (IconThemePath); empty for the desktop's
        // own themes alone.
        std::filesystem::path iconTheme;
        StatusItemContent content;
        std::function<void(std::optional<ScreenPoint>)> activated;
        std::function<void(TrayHost)> hostChanged;
        Logger logger;
    };

    // Connects and registers in the background; the outcome reaches `hostChanged`.
    explicit StatusItem(Settings settings);
    ~StatusItem();
    StatusItem(const StatusItem&) = delete;
    StatusItem& operator=(const StatusItem&) = delete;

    // Shows `content` (within the bounds of `boundedContent`) from now on.
    void show(StatusItemContent content);

    struct State;
    struct Callbacks;

private:
    std::shared_ptr<Callbacks> callbacks_;
    std::shared_ptr<State> state_;
};

} // namespace mirelund::platform
