/*
 * Draws the guide from a finished view state: a header with progress, a title, the content of the
 * current step, and a bottom row of buttons. The kind of content picks tiles for lists, tiles for
 * lengths or the start question, and each control sends a `ViewAction` through one handler.
 * Nothing chosen is kept here; a tile looks selected because its state says so. The content is
 * keyed by step, so changing step swaps it with a transition while the header and bottom row stay
 * in place.
 */
#include "AppFeature/FirstBlock/FirstBlockView.h"

#include "AppFeature/Shell/ListIdentityBadge.h"
#include "DesignSystem/Motion.h"
#include "DesignSystem/SectionTransition.h"
#include "DesignSystem/WindowFont.h"
#include "DesignSystem/Wrapping.h"
#include "Platform/Ui/View.h"
#include "Platform/Ui/ViewTask.h"

#include <algorithm>

namespace mirelund::app {

using namespace platform::ui;

namespace {

// The column stops growing at this width. With a margin on both sides it needs 688 points, and in
// less space it shrinks.
constexpr double kColumnWidth = 640;
constexpr double kMargin = 24;

using FirstBlockSend = std::function<void(FirstBlockView::ViewAction)>;

// A coroutine of its own, so that what it sends with is its own copy and not the closure that started it.
boost::asio::awaitable<void> tellFirstBlockListsChanged(FirstBlockSend send) {
    // Started by the task at the end of `FirstBlockView::body`, which is keyed by the number of
    // lists. The model answers by reconciling the selection, so a chosen list that has been
    // removed is dealt with while the guide is on screen.
    if (send) send(FirstBlockView::Tap::listsChanged);
    co_return;
}

// The card both tiles are drawn on; its whole shape takes the click.
[[nodiscard]] Node tileCard(Node label, bool isOn, std::function<void()> tapped) {
    // One shape serves the click area, the fill and the border, so the three keep the same rounded
    // outline.
    const RoundedRectangle card{8, CornerStyle::continuous};
    auto drawn = std::move(label)
                     .contentShape(card)
                     .background(isOn ? shape(card).fill(Color::named("accent").withOpacity(0.1))
                                      : shape(card).fill(HierarchicalStyle::quaternary).opacity(0.4))
                     .overlay(isOn ? shape(card).strokeBorder(Color::named("accent"), 1.5)
                                   : shape(card).strokeBorder(Color::named("separator"), 1));
    auto tile = button(std::move(drawn), std::move(tapped)).buttonStyle(ButtonStyle::plain);
    // The tile shows its selection by colour and border; the trait tells assistive technology the
    // same.
    return isOn ? std::move(tile).accessibilityAddTraits(AccessibilityTrait::selected) : std::move(tile);
}

[[nodiscard]] Node noteText(std::string words, ShapeStyle style) {
    return design::wrapping(
        text(std::move(words)).font(design::WindowFont::windowNote()).foregroundStyle(std::move(style)));
}

// Orange marks a problem that needs a change, and the secondary style a plain summary. Without a
// caption an empty node fills the place.
[[nodiscard]] Node captionLine(const std::optional<SessionSetupView::Caption>& caption) {
    if (!caption) return empty();
    if (const auto* problem = std::get_if<BreakChoice::Problem>(&*caption))
        return noteText(problem->text, Color::named("orange"));
    return noteText(std::get<BreakChoice::Summary>(*caption).text, HierarchicalStyle::secondary);
}

// Tries the list and length alternatives in turn and takes what remains as the start step. A new
// kind of content needs a branch before that last `std::get`, which would throw on it.
[[nodiscard]] Node stepContent(const FirstBlockView::Content& content, const FirstBlockSend& send) {
    if (const auto* lists = std::get_if<FirstBlockView::Lists>(&content)) {
        std::vector<Node> tiles;
        for (const auto& tile : lists->tiles) {
            // The closure copies the id, because `tile` refers into view state that may be gone
            // when the tap comes. The node's id comes from the list and not its position, so a
            // tile keeps its identity when lists are added or reordered.
            tiles.push_back(view(FirstBlockListTile{tile,
                                                    [send, id = tile.id](FirstBlockListTile::ViewAction) {
                                                        send(FirstBlockView::ListTapped{id});
                                                    }})
                                .id(tile.id.text()));
        }
        // The same flexible column is used four times, so the tiles share the width in rows of
        // four: six lists fill one row and put two in the next.
        const GridItem column{GridItem::Size::flexible, 10, kInfinity, 8};
        return vstack(HorizontalAlignment::leading, 10,
                      {grid({column, column, column, column}, Alignment::topLeading(), 8, std::move(tiles), false),
                       captionLine(lists->caption)});
    }
    if (const auto* lengths = std::get_if<FirstBlockView::Lengths>(&content)) {
        std::vector<Node> tiles;
        for (const auto& tile : lengths->tiles) {
            // Keyed by the length as text, so 1500 gives "1500.000000", and a tile stays the same
            // node when another length is selected.
            tiles.push_back(
                view(FirstBlockLengthTile{tile,
                                          [send, duration = tile.duration](FirstBlockLengthTile::ViewAction) {
                                              send(FirstBlockView::LengthTapped{duration});
                                          }})
                    .id(std::to_string(tile.duration)));
        }
        return vstack(HorizontalAlignment::leading, 10,
                      {hstack(VerticalAlignment::center, 8, std::move(tiles)),
                       noteText(lengths->line, HierarchicalStyle::secondary)});
    }
    const auto& start = std::get<FirstBlockView::Start>(content);
    std::vector<Node> parts;
    if (start.notice) parts.push_back(view(HealthNoticeView{*start.notice}));
    // The question's action is wrapped and not translated, so the model sees exactly what was
    // tapped and can treat cancel apart from the rest. The notice goes above the question; status
    // and error go below it.
    parts.push_back(view(StartQuestion{start.question, [send](SessionSetupView::ViewAction action) {
                                           send(FirstBlockView::Question{std::move(action)});
                                       }}));
    if (start.status) parts.push_back(noteText(*start.status, HierarchicalStyle::secondary));
    if (start.error) parts.push_back(noteText(*start.error, Color::named("orange")));
    return vstack(HorizontalAlignment::leading, 10, std::move(parts));
}

// A bar that fills a third of its width for each step, as wide as the header leaves it.
[[nodiscard]] Node stepBar(int step, const std::string& progress) {
    // Dividing by 3.0 avoids integer division. Step 2 gives about 0.667, which fills 200 points of
    // a bar 300 wide. The clamp keeps a step outside the range from drawing a negative or overlong
    // bar.
    const double fraction = std::clamp(step / 3.0, 0.0, 1.0);
    // The filled part needs a width in points, so the bar reads its size first. The frame then
    // holds the height at 6, and assistive technology gets the progress text in place of the two
    // shapes.
    return geometryReader([fraction](Size size) {
               return zstack(Alignment::leading(),
                             {shape(Capsule{}).fill(HierarchicalStyle::quaternary).frame(size.width, 6),
                              shape(Capsule{}).fill(Color::named("accent")).frame(size.width * fraction, 6)});
           })
        .frame(Frame{.height = 6, .maxWidth = kInfinity})
        .accessibilityElement(AccessibilityChildren::ignore)
        .accessibilityLabel("Progress")
        .accessibilityValue(progress);
}

} // namespace

// The name and contents keep to one line and the examples have a fixed height of 28, so a tile
// with no examples is as tall as one with two lines of them.
Node FirstBlockListTile::body(ViewContext&) const {
    const auto& state = viewState;
    auto label = vstack(HorizontalAlignment::leading, 6,
                        {hstack(VerticalAlignment::center, 8,
                                {listIdentityBadge(state.identity, 24),
                                 vstack(HorizontalAlignment::leading, 1,
                                        {text(state.name).font(Font::system(14, FontWeight::semibold)).lineLimit(1),
                                         text(state.contents)
                                             .font(design::WindowFont::windowNote())
                                             .foregroundStyle(HierarchicalStyle::secondary)
                                             .lineLimit(1)}),
                                 spacer(0),
                                 symbol(state.isOn ? "checkmark.circle.fill" : "circle")
                                     .font(Font::system(16))
                                     .foregroundStyle(state.isOn ? ShapeStyle(Color::named("accent"))
                                                                 : ShapeStyle(HierarchicalStyle::tertiary))}),
                         text(state.examples.value_or(""))
                             .font(Font::system(11))
                             .foregroundStyle(HierarchicalStyle::secondary)
                             .lineLimit(2)
                             .truncationMode(TruncationMode::tail)
                             .frame(Frame{.height = 28, .maxWidth = kInfinity, .alignment = Alignment::topLeading()})})
                     .frame(Frame{.maxWidth = kInfinity, .alignment = Alignment::leading()})
                     .padding(10);
    // Copied out so that the tap closure does not hold a reference to the state. The closure
    // checks it as well as the button being disabled, so a disabled tile sends nothing.
    const bool enabled = state.isEnabled;
    auto tile = tileCard(std::move(label), state.isOn, [onAction = onAction, enabled] {
        if (enabled && onAction) onAction(ViewAction::tapped);
    });
    // Help is attached just when there is text; the model supplies it for lists that cannot be
    // picked.
    if (!state.help.empty()) tile = std::move(tile).help(state.help);
    return std::move(tile).disabled(!enabled).opacity(enabled ? 1 : 0.5);
}

// The label may grow without limit, so the tiles in the row share its width. Digits of equal width
// keep the text from shifting as the times change.
Node FirstBlockLengthTile::body(ViewContext&) const {
    auto label = vstack(HorizontalAlignment::center, 4,
                        {text(viewState.label).font(Font::system(17, FontWeight::semibold)).monospacedDigit(),
                         text(viewState.until)
                             .font(Font::system(11))
                             .foregroundStyle(HierarchicalStyle::secondary)
                             .monospacedDigit()})
                     .frame(Frame{.maxWidth = kInfinity})
                     .padding(EdgeInsets{14, 0, 14, 0});
    return tileCard(std::move(label), viewState.isOn, [onAction = onAction] {
        if (onAction) onAction(ViewAction::tapped);
    });
}

Node FirstBlockView::body(ViewContext& context) const {
    const bool reduceMotion = context.environment().reduceMotion;
    // The step content and the buttons share this wrapper, so a view without a handler can be
    // drawn and tapped with no effect.
    const FirstBlockSend send = [onAction = onAction](ViewAction action) {
        if (onAction) onAction(std::move(action));
    };
    const auto& state = viewState;
    std::vector<Node> header{stepBar(state.step, state.progress), text(state.progress)
                                                                      .font(design::WindowFont::windowNote())
                                                                      .foregroundStyle(HierarchicalStyle::secondary)
                                                                      .monospacedDigit()};
    if (state.skip) {
        header.push_back(button(*state.skip, [send] { send(Tap::skipTapped); }).controlSize(ControlSize::regular));
    }
    std::vector<Node> bottom;
    // The button appears on the steps whose state carries one. It answers the cancel key as well
    // as a click, and disabling it holds the guide on the start step during a start.
    if (state.back) {
        bottom.push_back(button(state.back->title, [send] { send(Tap::backTapped); })
                             .keyboardShortcut(KeyboardShortcut::cancelAction())
                             .disabled(!state.back->isEnabled));
    }
    // Added whether or not there is a Back button, so Continue stays at the trailing edge on the
    // first step too.
    bottom.push_back(spacer(0));
    if (state.next) {
        // Continue answers the default key. Its environment is told that it appears active, so it
        // keeps its prominent look when the window is not in front.
        bottom.push_back(button(state.next->title, [send] { send(Tap::nextTapped); })
                             .buttonStyle(ButtonStyle::borderedProminent)
                             .keyboardShortcut(KeyboardShortcut::defaultAction())
                             .disabled(!state.next->isEnabled)
                             .environment([](EnvironmentValues& e) { e.appearsActive = true; }));
    }
    // The content's id changes with the step, for example from "step-1" to "step-2", so the old
    // content leaves and the new enters with the transition. The animation is keyed by the same
    // number, so choosing a tile within a step does not start it.
    auto column =
        vstack(HorizontalAlignment::leading, 14,
               {hstack(VerticalAlignment::center, 10, std::move(header)).id("header"),
                vstack(HorizontalAlignment::leading, 4,
                       {text(state.title)
                            .font(Font::system(24, FontWeight::bold))
                            .accessibilityAddTraits(AccessibilityTrait::header),
                        design::wrapping(text(state.message).foregroundStyle(HierarchicalStyle::secondary))}),
                stepContent(state.content, send)
                    .transition(design::sectionTransition(reduceMotion))
                    .id("step-" + std::to_string(state.step)),
                spacer(0),
                hstack(VerticalAlignment::center, 8, std::move(bottom)).controlSize(ControlSize::large).id("bottom")});
    // As wide as the space offered allows up to its bound, and centred in it.
    return geometryReader([column = std::move(column)](Size offered) {
               // Both margins come off before the bound is applied: 800 points offered give 640,
               // 500 give 452, and 30 give 0 where the subtraction alone would be negative.
               const double width = std::clamp(offered.width - 2 * kMargin, 0.0, kColumnWidth);
               return Node(column)
                   .frame(Frame{.width = width, .maxHeight = kInfinity, .alignment = Alignment::topLeading()})
                   .padding(kMargin)
                   .frame(Frame::filling(Alignment::top()));
           })
        .animation(design::Motion::swap(), state.step)
        .task(
            withTask(state.listCount, TaskPriority::userInitiated, [send] { return tellFirstBlockListsChanged(send); }))
        .accessibilityIdentifier("first-block");
}

} // namespace mirelund::app
