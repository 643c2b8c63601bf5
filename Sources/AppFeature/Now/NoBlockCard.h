#pragma once

// What the Now pane shows while nothing is blocked: a heading, a line on the ways to start, and exactly one way
// to a new block. Without a last set-up that is the "New block…" button beside the heading; with one, two
// equal tiles under it: the primary one repeats the last set-up (its title "Start your last block" or "Start
// your first block", its detail the set-up's one-line summary), the other opens the "New block" sheet. A tile
// takes a click anywhere on it, and its detail wraps rather than being cut. Both views keep nothing and
// report through `onAction` on the main queue.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mirelund::platform::ui {
struct Node;
class ViewContext;
} // namespace mirelund::platform::ui

namespace mirelund::app {

struct NoBlockChoice {
    struct ViewState {
        std::string title;
        std::string detail;
        bool isPrimary = false;
        bool operator==(const ViewState&) const = default;
    };
    enum class ViewAction { tapped };

    ViewState viewState;
    std::function<void(ViewAction)> onAction;

    bool operator==(const NoBlockChoice& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

struct NoBlockCard {
    struct ViewState {
        std::optional<std::string> lastSetup;
        std::string startTitle;
        bool operator==(const ViewState&) const = default;
    };
    enum class ViewAction { newBlockTapped, lastSetupTapped };

    static constexpr std::string_view heading = "Nothing is blocked right now";
    static constexpr std::string_view explanation = "Start a block when you're ready, or let a schedule start one.";
    static constexpr std::string_view newBlockTitle = "New block\u2026";
    static constexpr std::string_view newBlockDetail = "Choose lists, length and breaks";
    static constexpr std::string_view firstBlockTitle = "Start your first block";
    static constexpr std::string_view lastBlockTitle = "Start your last block";

    ViewState viewState;
    std::function<void(ViewAction)> onAction;

    // The repeat tile's title: "first" only once the person is known never to have seen a block.
    [[nodiscard]] static std::string startTitle(std::optional<bool> hasSeenBlock);

    bool operator==(const NoBlockCard& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
