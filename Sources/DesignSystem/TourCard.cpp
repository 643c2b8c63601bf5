/*
 * Lays out a tour page from its view state and turns presses and switch moves into actions for the
 * owner. The card's body puts the column of words beside the drawing inside an animator, which
 * asks for a new layout for each elapsed time. The words in turn hold the header and, where the
 * page has one, the switch. The callback is handed down from the card to the words and the switch,
 * while state comes back only as a new view state.
 */
#include "DesignSystem/TourCard.h"

#include "DesignSystem/SectionBox.h"
#include "DesignSystem/SettingsSwitch.h"
#include "DesignSystem/TourDrawingView.h"
#include "DesignSystem/TourEntrance.h"
#include "DesignSystem/TourPalette.h"

#include <algorithm>

namespace mirelund::design {

using namespace platform::ui;

namespace {

// What starts the entrance: a new page, or the card's first showing.
struct TourCardArrival {
    // The page's `id`; a change of it alone makes a new arrival, and other changes of the view
    // state do not.
    int card = 0;
    // Part of the comparison so that the first showing counts as a change too, from false to true,
    // while the page stays the same.
    bool appeared = false;
    bool operator==(const TourCardArrival&) const = default;
};

} // namespace

// A missing tag or missing dots are left out of the row altogether, so each carries an id that
// does not depend on its position.
Node TourCardHeader::body(ViewContext&) const {
    std::vector<Node> items;
    if (tag) {
        items.push_back(
            text(*tag)
                .font(platform::ui::Font{TextStyle::subheadline, std::nullopt, FontWeight::semibold})
                .foregroundStyle(HierarchicalStyle::tint)
                .padding(EdgeInsets::symmetric(8, 2))
                .background(shape(Capsule{CornerStyle::continuous}).fill(HierarchicalStyle::tint).opacity(0.14))
                .id("tag"));
    }
    if (dots) {
        std::vector<Node> circles;
        // A negative count is treated as 0. With a count of 4 and `current` 1 the second circle is
        // tinted; a `current` of 4 matches no circle.
        for (int i = 0; i < std::max(dots->count, 0); ++i) {
            circles.push_back(i == dots->current
                                  ? shape(Circle{}).fill(HierarchicalStyle::tint).frame(7, 7)
                                  : shape(Circle{}).fill(HierarchicalStyle::primary).frame(7, 7).opacity(0.2));
        }
        // The circles mean nothing when read one by one, so they are hidden from assistive
        // technology and the row speaks the label instead.
        items.push_back(hstack(VerticalAlignment::center, 6, std::move(circles))
                            .accessibilityElement(AccessibilityChildren::ignore)
                            .accessibilityLabel(dots->label)
                            .id("dots"));
    }
    return hstack(VerticalAlignment::center, 8, std::move(items));
}

// The closures capture copies of the callback and the position, not `this`, because they are
// called after this function has returned.
Node TourCardSwitch::body(ViewContext&) const {
    const TourCard::OnAction send = onAction;
    const bool shown = toggle.isOn;
    // The switch shows the owner's value; a move only reports the new position.
    platform::Binding<bool> isOn([shown] { return shown; },
                                 [send](bool value) {
                                     // The callback may be empty, and calling an empty
                                     // `std::function` throws.
                                     if (send) send(TourCard::ViewAction::toggleChanged(value));
                                 });
    Frame wide;
    wide.maxWidth = kInfinity;
    wide.alignment = Alignment::leading();
    std::vector<Node> rows;
    // `disabled` is applied to the box alone, so it does not reach the note and the button in the
    // rows below.
    rows.push_back(sectionBox(settingsSwitch(platform::ui::toggle(toggle.title, std::move(isOn)).frame(wide), true)
                                  .disabled(!toggle.isEnabled)));
    // An empty node holds the place of a missing note, so the button is the third row either way.
    rows.push_back(toggle.note ? text(*toggle.note)
                                     .font(platform::ui::Font{TextStyle::callout})
                                     .foregroundStyle(HierarchicalStyle::secondary)
                               : empty());
    rows.push_back(toggle.button ? button(*toggle.button,
                                          [send] {
                                              if (send) send(TourCard::ViewAction::toggleButtonTapped());
                                          })
                                 : empty());
    return vstack(HorizontalAlignment::leading, 6, std::move(rows));
}

Node TourCardWords::body(ViewContext&) const {
    const TourCard::OnAction send = onAction;
    const TourCard::ViewState& s = viewState;

    std::vector<Node> bodyGroup;
    for (const auto& paragraph : s.paragraphs) bodyGroup.push_back(text(paragraph).id(paragraph));
    bodyGroup.push_back(s.note ? text(*s.note)
                                     .font(platform::ui::Font{TextStyle::callout})
                                     .foregroundStyle(HierarchicalStyle::secondary)
                                     .id("note")
                               : empty().id("note"));
    // The switch gets the same callback as the buttons, so its moves reach the owner without
    // passing through this column.
    bodyGroup.push_back(s.toggle ? view(TourCardSwitch{*s.toggle, send}).id("switch") : empty().id("switch"));

    std::vector<Node> buttons;
    if (s.secondary) {
        Node secondary = button(s.secondary->title, [send] {
            if (send) send(TourCard::ViewAction::secondaryTapped());
        });
        // Only a cancelling secondary button takes the Escape key; another kind, such as one that
        // skips a step, has to be pressed.
        if (s.secondary->isCancel) secondary = std::move(secondary).keyboardShortcut(KeyboardShortcut::cancelAction());
        buttons.push_back(std::move(secondary));
    } else {
        // Keeps the spacer second and the primary button third, so the primary button stays at the
        // trailing edge with or without a secondary one.
        buttons.push_back(empty());
    }
    buttons.push_back(spacer(0));
    buttons.push_back(button(s.primary, [send] {
                          if (send) send(TourCard::ViewAction::primaryTapped());
                      }).keyboardShortcut(KeyboardShortcut::defaultAction()));

    return vstack(HorizontalAlignment::leading, 12,
                  {
                      view(TourCardHeader{s.tag, s.dots}),
                      text(s.title)
                          .font(platform::ui::Font{TextStyle::title2, std::nullopt, FontWeight::bold})
                          .fixedSize(false, true),
                      vstack(HorizontalAlignment::leading, 8, std::move(bodyGroup)).fixedSize(false, true),
                      spacer(0),
                      hstack(std::move(buttons)),
                  })
        .padding(EdgeInsets{22, 22, 20, 22})
        .frame(Frame::filling(Alignment::topLeading()));
}

// The first pass has `appeared` false and shows the state before arrival. `onAppear` then sets it,
// the arrival value changes, and the animator starts from zero. Later a new page `id` changes the
// arrival in the same way.
Node TourCard::body(ViewContext& context) const {
    const auto appeared = context.state("appeared", false);
    const EnvironmentValues& environment = context.environment();
    const bool reduceMotion = environment.reduceMotion;
    const TourCardArrival arrival{viewState.id, appeared.get()};
    // Made once, outside the frame closure: from frame to frame only the opacity and offset around
    // the words change, not the words themselves.
    const TourCardWords words{viewState, onAction};
    const Color ground = TourPalette(environment.colorScheme).ground;
    const TourDrawing drawing = viewState.drawing;
    const std::string drawingLabel = viewState.drawingLabel;
    // 300 wide, and as tall as the row offers, which the column fills to keep its buttons at the bottom.
    Frame wordsColumn;
    // Leaves 380 of the card's 680 for the drawing. Less the padding of 14 on each side that is
    // 352 by 312, so the width limits the drawing's scale, at about 1.26.
    wordsColumn.width = 300;
    wordsColumn.maxHeight = kInfinity;

    return keyframeAnimator(arrival, TourEntrance::duration,
                            [=](Seconds elapsed) {
                                // Before the card has appeared the elapsed time is ignored, so the
                                // words stay hidden until the entrance really starts.
                                const TourEntrance e = arrival.appeared ? TourEntrance::at(elapsed, reduceMotion)
                                                                        : TourEntrance::beforeArrival();
                                return hstack(VerticalAlignment::center, 0,
                                              {
                                                  view(words).opacity(e.words).offset(e.shift, 0).frame(wordsColumn),
                                                  tourDrawingView(drawing, drawingLabel, e.drawn, e.head)
                                                      .padding(14)
                                                      .frame(Frame::filling(Alignment::center()))
                                                      .background(ground),
                                              })
                                    .frame(size.width, size.height);
                            })
        .onAppear([appeared] {
            // Set once and never cleared, so a repeated appearance with the same state leaves the
            // arrival unchanged and does not replay the entrance.
            if (!appeared.get()) appeared.set(true);
        });
}

Node tourCard(TourCard::ViewState viewState, TourCard::OnAction onAction) {
    return view(TourCard{std::move(viewState), std::move(onAction)});
}

} // namespace mirelund::design
