#pragma once

// One page of the tour: a 680 × 340 card with a column of text and buttons on the left (300 points wide) and
// the page's drawing on the right, on the drawing palette's ground.
//
// - The card reports through `onAction`, on the main queue, once per press of a button (by click or by its
//   key: Return for the primary button, Escape for a secondary one that is the cancel) and once per move of
//   its switch, with the new position. It never changes its view state: the switch shows `toggle.isOn` until
//   the owner answers with a view state that holds the new position.
// - Entrance: the first time the card is shown, and again whenever its page `id` changes, the text fades in
//   and slides into place and the drawing's arrow grows (`TourEntrance`), from the start whatever point an
//   earlier entrance had reached. A view state with the same `id` and other contents changes the card without
//   replaying it. The card's only state of its own is whether it has appeared, kept for its identity.
//
//     Node page = tourCard(state, [&](TourCard::ViewAction a) { model.send(a); });

#include "DesignSystem/TourDrawing.h"
#include "Platform/Ui/View.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::design {

struct TourCard {
    struct Dots {
        int count = 0;   // pages; none are drawn for 0
        int current = 0; // this page, from 0; outside the pages none is marked
        std::string label;
        bool operator==(const Dots&) const = default;
    };
    struct Toggle {
        std::string title;
        bool isOn = false;
        bool isEnabled = true;
        std::optional<std::string> note;
        std::optional<std::string> button; // a button under the switch, enabled even while the switch is not
        bool operator==(const Toggle&) const = default;
    };
    struct Secondary {
        std::string title;
        bool isCancel = false; // answers Escape
        bool operator==(const Secondary&) const = default;
    };
    struct ViewState {
        int id = 0;
        std::optional<std::string> tag;
        std::optional<Dots> dots;
        std::string title;
        std::vector<std::string> paragraphs;
        std::optional<std::string> note;
        std::optional<Toggle> toggle;
        std::optional<Secondary> secondary;
        std::string primary;
        TourDrawing drawing;
        std::string drawingLabel;
        bool operator==(const ViewState&) const = default;
    };
    struct ViewAction {
        enum class Kind { toggleChanged, primaryTapped, secondaryTapped, toggleButtonTapped };
        Kind kind = Kind::primaryTapped;
        bool isOn = false; // toggleChanged: the switch's new position

        [[nodiscard]] static ViewAction toggleChanged(bool isOn) { return {Kind::toggleChanged, isOn}; }
        [[nodiscard]] static ViewAction primaryTapped() { return {Kind::primaryTapped}; }
        [[nodiscard]] static ViewAction secondaryTapped() { return {Kind::secondaryTapped}; }
        [[nodiscard]] static ViewAction toggleButtonTapped() { return {Kind::toggleButtonTapped}; }
        bool operator==(const ViewAction&) const = default;
    };
    using OnAction = std::function<void(ViewAction)>;

    static constexpr platform::ui::Size size{680, 340};

    ViewState viewState;
    OnAction onAction;

    bool operator==(const TourCard& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

// The left column: header, title, body, and the buttons pushed to the bottom.
struct TourCardWords {
    TourCard::ViewState viewState;
    TourCard::OnAction onAction;

    bool operator==(const TourCardWords& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

// The tag in a tinted capsule and the page dots; nothing when neither is given.
struct TourCardHeader {
    std::optional<std::string> tag;
    std::optional<TourCard::Dots> dots;

    bool operator==(const TourCardHeader&) const = default;
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

// The boxed switch with its note and button under it.
struct TourCardSwitch {
    TourCard::Toggle toggle;
    TourCard::OnAction onAction;

    bool operator==(const TourCardSwitch& other) const { return toggle == other.toggle; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

[[nodiscard]] platform::ui::Node tourCard(TourCard::ViewState viewState, TourCard::OnAction onAction);

} // namespace mirelund::design
