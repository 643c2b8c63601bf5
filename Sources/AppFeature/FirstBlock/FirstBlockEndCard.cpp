/*
 * Turns first-block view state into nodes for three places: the end card, the slot that shows it,
 * and the pointer under a running block. The slot asks the view model for a card, draws nothing
 * without one, and otherwise wraps it in a transition. Taps travel the other way: the card's
 * controls send a `FirstBlockEndAction` to the slot's handler, which passes it to the model and,
 * for the schedule button, then runs `onAddSchedule`. None of the bodies changes state while
 * drawing, so a new look depends on new view state from the owner.
 */
#include "AppFeature/FirstBlock/FirstBlockEndCard.h"

#include "AppFeature/MenuBar/MenuBarContentViewModel.h"
#include "DesignSystem/SectionTransition.h"
#include "DesignSystem/SettingsSwitch.h"
#include "DesignSystem/WindowFont.h"
#include "DesignSystem/WindowLayout.h"
#include "DesignSystem/Wrapping.h"
#include "Platform/Ui/View.h"

namespace mirelund::app {

using namespace platform::ui;

namespace {

// Works on its own copy of the font, so the style passed in keeps its weight for other callers.
[[nodiscard]] Font firstBlockSemibold(Font font) {
    font.weight = FontWeight::semibold;
    return font;
}

// One flag picks between window fonts and smaller text styles, so the same card suits both layouts
// without a branch at each text.
struct EndCardFonts {
    bool inWindow = false;

    [[nodiscard]] Font title() const {
        return inWindow ? design::WindowFont::windowEmphasis()
                        : Font{TextStyle::callout, std::nullopt, FontWeight::semibold};
    }
    [[nodiscard]] Font note() const { return inWindow ? design::WindowFont::windowNote() : Font{TextStyle::caption}; }
    [[nodiscard]] Font rowTitle() const {
        return inWindow ? firstBlockSemibold(design::WindowFont::windowText())
                        : Font{TextStyle::callout, std::nullopt, FontWeight::semibold};
    }
    // A row's text block: its title over its words.
    [[nodiscard]] Node words(const std::string& title, const std::string& words) const {
        return vstack(HorizontalAlignment::leading, 2,
                      {design::wrapping(text(title).font(rowTitle())),
                       design::wrapping(text(words).font(note()).foregroundStyle(HierarchicalStyle::secondary))});
    }
};

} // namespace

// Builds the column from top to bottom. Each optional row brings its own divider, so a missing row
// leaves no stray line: with neither row the column has two entries, the heading and Done, and
// with both it has six.
Node FirstBlockEndCard::body(ViewContext& context) const {
    const EndCardFonts fonts{context.environment()[design::usesWindowLayout]};
    // Holds a copy of the handler, so the buttons' closures do not point back into this card
    // value. With no handler set, a tap does nothing.
    const auto send = [onAction = onAction](FirstBlockEndAction action) {
        if (onAction) onAction(action);
    };
    std::vector<Node> column{hstack(
        VerticalAlignment::firstTextBaseline, 8,
        {symbol("star.fill").foregroundStyle(Color::named("green")).accessibilityHidden(),
         vstack(HorizontalAlignment::leading, 2,
                {design::wrapping(text(viewState.title).font(fonts.title())),
                 design::wrapping(
                     text(viewState.detail).font(fonts.note()).foregroundStyle(HierarchicalStyle::secondary))})})};
    if (const auto& row = viewState.schedules) {
        column.push_back(divider());
        column.push_back(
            hstack(VerticalAlignment::center, 10,
                   {fonts.words(row->title, row->words),
                    button(row->button,
                           [send] { send(FirstBlockEndAction::of(FirstBlockEndAction::Kind::addScheduleTapped)); })})
                .id("schedules"));
    }
    if (const auto& login = viewState.login) {
        const auto& section = login->section;
        // The getter returns the value copied at this draw and the setter stores nothing. A
        // flipped switch therefore shows its new position only once the body runs again with a
        // changed `isOn`.
        platform::Binding<bool> isOn(
            [on = section.isOn] { return on; },
            [send](bool on) {
                send(FirstBlockEndAction::login(LoginItemSettingsSection::ViewAction::setOpensAtLogin(on)));
            });
        // The toggle's own label is empty because the row's title is already drawn beside it; the
        // accessibility label gives the switch that title for assistive technology.
        std::vector<Node> part{
            hstack(VerticalAlignment::center, 10,
                   {fonts.words(login->title, login->words),
                    design::settingsSwitch(toggle(std::string(), std::move(isOn)).accessibilityLabel(login->title),
                                           fonts.inWindow)
                        .disabled(!section.canSwitch)})};
        if (section.note) {
            part.push_back(
                design::wrapping(text(*section.note).font(fonts.note()).foregroundStyle(HierarchicalStyle::secondary)));
        }
        // The note and this button go into the login part and not straight into the column, so
        // they sit 6 points apart instead of 10 and stay under the one "login" id.
        if (section.showsOpenLoginItems) {
            part.push_back(button(login->openLoginItems, [send] {
                send(FirstBlockEndAction::login(LoginItemSettingsSection::ViewAction::openLoginItemsTapped()));
            }));
        }
        column.push_back(divider());
        column.push_back(vstack(HorizontalAlignment::leading, 6, std::move(part)).id("login"));
    }
    // The spacer takes the free width and pushes Done to the trailing edge.
    column.push_back(hstack(VerticalAlignment::center, std::nullopt,
                            {spacer(), button(viewState.done, [send] {
                                 send(FirstBlockEndAction::of(FirstBlockEndAction::Kind::doneTapped));
                             })}));
    const RoundedRectangle box{8, CornerStyle::continuous};
    return vstack(HorizontalAlignment::leading, 10, std::move(column))
        .padding(10)
        .frame(Frame{.maxWidth = kInfinity, .alignment = Alignment::leading()})
        .background(shape(box).fill(HierarchicalStyle::quaternary).opacity(0.4))
        .controlSize(fonts.inWindow ? ControlSize::regular : ControlSize::small)
        .accessibilityIdentifier("first-block-end");
}

Node FirstBlockEndSlot::body(ViewContext& context) const {
    const auto card = viewModel->firstBlockEndCard();
    if (!card) return empty();
    // Local copies let the handler own the model and the callback, so it stays usable after this
    // slot value is gone.
    auto model = viewModel;
    auto added = onAddSchedule;
    return view(FirstBlockEndCard{*card,
                                  [model, added](FirstBlockEndAction action) {
                                      // The model handles the action before `added` runs, so the
                                      // window is asked for only after `perform` has returned.
                                      // Other kinds of action end at the model.
                                      model->perform(action);
                                      if (action.kind == FirstBlockEndAction::Kind::addScheduleTapped && added) added();
                                  }})
        .transition(design::sectionTransition(context.environment().reduceMotion))
        .id("first-block-end");
}

// Uses window fonts directly, without asking the environment, and has no controls, so it takes no
// handler.
Node FirstBlockPointer::body(ViewContext&) const {
    const RoundedRectangle box{8, CornerStyle::continuous};
    return hstack(VerticalAlignment::firstTextBaseline, 10,
                  {symbol("lock.shield").foregroundStyle(HierarchicalStyle::tint).accessibilityHidden(),
                   vstack(HorizontalAlignment::leading, 2,
                          {design::wrapping(
                               text(viewState.title).font(firstBlockSemibold(design::WindowFont::windowText()))),
                           design::wrapping(text(viewState.detail)
                                                .font(design::WindowFont::windowNote())
                                                .foregroundStyle(HierarchicalStyle::secondary))}),
                   spacer(0)})
        .padding(10)
        .frame(Frame{.maxWidth = kInfinity, .alignment = Alignment::leading()})
        .background(shape(box).fill(Color::named("accent").withOpacity(0.08)))
        .accessibilityIdentifier("first-block-pointer");
}

} // namespace mirelund::app
