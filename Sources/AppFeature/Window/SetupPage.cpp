/*
 * Draws the set-up page from a popover model obtained through pageContentModel. One reading of the
 * onboarding state feeds both the checklist and the card under it, so the two agree within a
 * drawing. The card's actions return to the same model as tasks, and another task has that model
 * follow activation.
 */
#include "AppFeature/Window/SetupPage.h"

#include "AppFeature/MenuBar/MenuBarContentView.h"
#include "AppFeature/Onboarding/OnboardingView.h"
#include "AppFeature/Window/AppWindowView.h"
#include "AppFeature/Window/WindowType.h"
#include "DesignSystem/WindowFont.h"
#include "DesignSystem/WindowLayout.h"
#include "DesignSystem/Wrapping.h"
#include "Platform/Ui/View.h"
#include "Platform/Ui/ViewTask.h"

namespace mirelund::app {

using namespace platform::ui;

namespace {

// An open step's number in a circle, as the person counts the steps.
[[nodiscard]] Node stepNumber(int number) {
    // The frame comes before the overlay, so the circle is drawn round a 17 by 17 square whatever
    // the digit's own size.
    return text(std::to_string(number))
        .font(Font::system(11, FontWeight::semibold))
        .monospacedDigit()
        .frame(17, 17)
        .overlay(shape(Circle{}).strokeBorder(HierarchicalStyle::secondary, 1.2))
        .foregroundStyle(HierarchicalStyle::secondary);
}

// The application's icon, from the bundle's resources; an icon that cannot be found leaves its place empty.
[[nodiscard]] Node applicationIcon() {
    auto icon = image(std::string(SetupPage::iconResource));
    // The picture may then scale to the 72 by 72 frame below instead of keeping its own size.
    icon.as<Image>()->resizable = true;
    // The icon is decoration, so assistive technology passes over it and starts with the page's
    // title.
    return std::move(icon).frame(72, 72).accessibilityHidden();
}

} // namespace

Node SetupChecklist::body(ViewContext&) const {
    std::vector<Node> lines;
    for (const auto& step : steps) {
        // The step's id doubles as the number shown, so an open step with id 2 shows a 2 and, once
        // done, a check mark in its place.
        Node mark = step.isDone ? symbol("checkmark.circle.fill").foregroundStyle(HierarchicalStyle::tint)
                                : stepNumber(step.id);
        // Aligning on the first baseline keeps the mark beside the first line of a title that
        // wraps, and the fixed size stops a long title from squeezing it. The mark is hidden from
        // assistive technology, so the accessibility value has to say whether the step is done.
        // The id names the line by its step, so ids must differ within one checklist.
        lines.push_back(hstack(VerticalAlignment::firstTextBaseline, 10,
                               {std::move(mark).fixedSize(true, true).accessibilityHidden(),
                                // A long line wraps beside its mark, within the page's column.
                                vstack(HorizontalAlignment::leading, 0,
                                       {design::wrapping(text(step.title).font(design::WindowFont::windowText()))})})
                            .accessibilityElement(AccessibilityChildren::combine)
                            .accessibilityValue(step.isDone ? "Done" : "Not done")
                            .id(std::to_string(step.id)));
    }
    return vstack(HorizontalAlignment::leading, 8, std::move(lines)).accessibilityIdentifier("setup-checklist");
}

Node SetupPage::body(ViewContext& context) const {
    const auto model = pageContentModel(context, surroundings);
    const auto state = model->onboardingViewState(false);
    // Only the width is fixed; the height follows the content.
    Frame column;
    column.width = 440;
    // The order of frames matters: the inner one holds the column at 440 and the outer one fills
    // the window around it. The stack centres the icon, title and explanation, while the checklist
    // and the card stretch to the column's full width and so line up on its leading edge.
    return windowType(vstack(HorizontalAlignment::center, 16,
                             {applicationIcon(),
                              text(std::string(title))
                                  .font(Font::system(24, FontWeight::semibold))
                                  .accessibilityAddTraits(AccessibilityTrait::header),
                              text(std::string(explanation))
                                  .multilineTextAlignment(TextAlignment::center)
                                  .foregroundStyle(HierarchicalStyle::secondary),
                              view(SetupChecklist{SetupStep::all(state.step)})
                                  .frame(Frame{.maxWidth = kInfinity, .alignment = Alignment::leading()}),
                              view(OnboardingView{state,
                                                  [model](OnboardingView::ViewAction action) {
                                                      // The action is captured by value because the task
                                                      // can still be running after the handler that
                                                      // received it has returned. The handler holds the
                                                      // model itself, so a card's action always has its
                                                      // target.
                                                      startModelTask(model, [action](MenuBarContentViewModel& m) {
                                                          return m.perform(action);
                                                      });
                                                  }})
                                  .frame(Frame{.maxWidth = kInfinity, .alignment = Alignment::leading()})})
                          .frame(column)
                          .environment(design::usesWindowLayout, true)
                          .frame(Frame::filling()))
        .task(withTask(0, TaskPriority::userInitiated, [model] { return model->observeActivation(); }));
}

} // namespace mirelund::app
