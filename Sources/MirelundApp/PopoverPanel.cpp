/*
 * Works out where the popover belongs and moves its window there. `opening` records the anchor,
 * `contentChanged` records the size, and `settle` finds the window when the display's client list
 * changes; each then asks `place` for the frame. `window_` is set only in `settle`, which runs
 * only from the server's observation, so a remembered window implies that there is a server.
 */
#include "MirelundApp/PopoverPanel.h"

#include "Platform/WindowServer/X11WindowServer.h"

#include <fmt/format.h>

#include <algorithm>

namespace mirelund::app {
namespace {

[[nodiscard]] platform::ScreenFrame frameOf(const PopoverPlace& place) {
    return {place.origin.x, place.origin.y, place.size.width, place.size.height};
}

} // namespace

PopoverPanel::PopoverPanel(std::shared_ptr<platform::BrowserWindows> windows,
                           std::shared_ptr<platform::X11WindowServer> server, platform::Logger log)
    : windows_(std::move(windows)), server_(std::move(server)), log_(std::move(log)) {
    // The callback captures `this`, so the observation is kept as a member of the panel.
    if (server_) clientList_ = server_->observeClientList([this] { settle(); });
}

PopoverPanel::~PopoverPanel() = default;

std::optional<PopoverPlace> PopoverPanel::opening(std::optional<platform::WindowPoint> click) {
    mainQueueOnly_.check();
    // The whole anchor is replaced, so no pointer or work area from an earlier opening can affect
    // this one.
    anchor_ = {click, std::nullopt, std::nullopt};
    if (server_) {
        anchor_.workArea = server_->workArea();
        // A click at 0,0 is treated like no click at all, and the pointer is read instead. For a
        // click at 1200,8 the pointer stays empty.
        if (!click || *click == platform::WindowPoint{0, 0}) anchor_.pointer = server_->pointer();
    }
    if (anchor_.pointer)
        log_.info(fmt::format("popover opens by the pointer at {},{}", anchor_.pointer->x, anchor_.pointer->y));
    else if (click) log_.info(fmt::format("popover opens beside {},{}", click->x, click->y));
    const auto placed = place();
    // A popover still open comes to the new place, with the keyboard.
    if (placed && stillListed())
        server_->placePanel(*window_, frameOf(*placed), platform::X11WindowServer::Focus::take);
    return placed;
}

// The size is stored before the early return, so one reported before the window is listed still
// counts when it is framed. A fitted window keeps the focus as it is, so growing content does not
// pull the keyboard away.
void PopoverPanel::contentChanged(platform::WindowSize content) {
    mainQueueOnly_.check();
    content_ = content;
    const auto placed = place();
    if (!placed || !stillListed()) return;
    server_->placePanel(*window_, frameOf(*placed), platform::X11WindowServer::Focus::keep);
    log_.info(fmt::format("popover fitted to {}x{}", placed->size.width, placed->size.height));
}

// Runs at every change of the client list, including those of other applications; the first test
// makes it frame a window once and not again at each change.
void PopoverPanel::settle() {
    if (stillListed()) return;
    window_.reset();
    const auto process = windows_->processOf(Scenes::menuBar.id);
    if (!process) return;
    const auto listed = server_->windowsOfProcess(*process);
    if (listed.empty()) return;
    window_ = listed.back();
    // The window is remembered even when there is no place for it, so a later size report can
    // still move it.
    const auto placed = place();
    if (!placed)
        return log_.notice("the popover stays where the window manager put it: nothing tells where it belongs");
    server_->placePanel(*window_, frameOf(*placed), platform::X11WindowServer::Focus::take);
    log_.info(fmt::format("popover framed at {},{} sized {}x{}", placed->origin.x, placed->origin.y, placed->size.width,
                          placed->size.height));
}

// The process and its windows are read afresh, because the remembered number may belong to a
// window that has since closed.
bool PopoverPanel::stillListed() const {
    if (!window_) return false;
    const auto process = windows_->processOf(Scenes::menuBar.id);
    if (!process) return false;
    const auto listed = server_->windowsOfProcess(*process);
    return std::ranges::find(listed, *window_) != listed.end();
}

std::optional<PopoverPlace> PopoverPanel::place() const {
    return popoverPlace(anchor_, content_, server_ ? server_->screens() : std::vector<platform::ScreenFrame>{});
}

} // namespace mirelund::app
