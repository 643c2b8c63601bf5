#pragma once

// The guided first block, three steps on one page of the app window: what to block (a grid of list tiles), for
// how long (a row of length tiles) and the start (the start question with its notice, status and error), with
// a progress bar, Skip, Back and Continue. It draws its view state and reports every gesture as one action
// through `onAction` on the main queue; it decides nothing. When it comes on screen, and whenever the number
// of lists changes, it sends `listsChanged` once.
//
// The tiles: a list tile shows the list's badge, name, contents and a few of its sites, chosen or not, and is
// drawn at half opacity and takes no click while disabled; a length tile shows the length and when a block of
// it would end. Both are plain buttons on a card that takes a click anywhere on it.

#include "AppFeature/Blocklists/ListIdentity.h"
#include "AppFeature/MenuBar/HealthNotices.h"
#include "AppFeature/Sessions/SessionSetupView.h"
#include "AppFeature/Sessions/StartQuestion.h"
#include "MirelundCore/Uuid.h"

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mirelund::platform::ui {
struct Node;
class ViewContext;
} // namespace mirelund::platform::ui

namespace mirelund::app {

struct FirstBlockListTile {
    struct ViewState {
        Uuid id;
        std::string name;
        ListIdentity identity;
        std::string contents;
        std::optional<std::string> examples;
        bool isOn = false;
        bool isEnabled = true;
        std::string help;
        bool operator==(const ViewState&) const = default;
    };
    enum class ViewAction { tapped };

    ViewState viewState;
    std::function<void(ViewAction)> onAction;

    bool operator==(const FirstBlockListTile& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

struct FirstBlockLengthTile {
    struct ViewState {
        double duration = 0;
        std::string label;
        std::string until;
        bool isOn = false;
        bool operator==(const ViewState&) const = default;
    };
    enum class ViewAction { tapped };

    ViewState viewState;
    std::function<void(ViewAction)> onAction;

    bool operator==(const FirstBlockLengthTile& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

struct FirstBlockView {
    struct ButtonState {
        std::string title;
        bool isEnabled = true;
        bool operator==(const ButtonState&) const = default;
    };
    struct Lists {
        std::vector<FirstBlockListTile::ViewState> tiles;
        std::optional<SessionSetupView::Caption> caption;
        bool operator==(const Lists&) const = default;
    };
    struct Lengths {
        std::vector<FirstBlockLengthTile::ViewState> tiles;
        std::string line;
        bool operator==(const Lengths&) const = default;
    };
    struct Start {
        std::optional<HealthNoticeView::ViewState> notice;
        StartQuestion::ViewState question;
        std::optional<std::string> status;
        std::optional<std::string> error;
        bool operator==(const Start&) const = default;
    };
    using Content = std::variant<Lists, Lengths, Start>;

    struct ViewState {
        int step = 1;
        std::string progress;
        std::string title;
        std::string message;
        Content content;
        std::optional<std::string> skip;
        std::optional<ButtonState> back;
        std::optional<ButtonState> next;
        int listCount = 0;
        bool operator==(const ViewState&) const = default;
    };

    struct ListTapped {
        Uuid id;
        bool operator==(const ListTapped&) const = default;
    };
    struct LengthTapped {
        double duration = 0;
        bool operator==(const LengthTapped&) const = default;
    };
    struct Question {
        SessionSetupView::ViewAction action;
        bool operator==(const Question&) const = default;
    };
    enum class Tap { listsChanged, nextTapped, backTapped, skipTapped };
    using ViewAction = std::variant<ListTapped, LengthTapped, Question, Tap>;

    ViewState viewState;
    std::function<void(ViewAction)> onAction;

    bool operator==(const FirstBlockView& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
