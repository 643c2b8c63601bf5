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

Node SetupChecklist::body(ViewContext&) const {
    std::vector<Node> lines;
    for (const auto& step : steps) {
        lines.push_back(
            hstack(VerticalAlignment::firstTextBaseline, 8,
                   {symbol(step.isDone ? "checkmark.circle.fill" : "circle")
                        .foregroundStyle(step.isDone ? ShapeStyle(Color::named("green"))
                                                     : ShapeStyle(HierarchicalStyle::tertiary))
                        .fixedSize(true, true)
                        .accessibilityHidden(),
                    // A long line wraps beside its mark, within the page's column.
                    vstack(HorizontalAlignment::leading, 0,
                           {design::wrapping(text(step.title)
                                                 .font(design::WindowFont::windowText())
                                                 .foregroundStyle(step.isDone ? HierarchicalStyle::secondary
                                                                              : HierarchicalStyle::primary))})})
                .accessibilityElement(AccessibilityChildren::combine)
                .accessibilityValue(step.isDone ? "Done" : "Not done")
                .id(std::to_string(step.id)));
    }
    return vstack(HorizontalAlignment::leading, 8, std::move(lines)).accessibilityIdentifier("setup-checklist");
}

Node SetupPage::body(ViewContext& context) const {
    const auto model = pageContentModel(context, surroundings);
    const auto state = model->onboardingViewState(false);
    Frame column;
    column.width = 440;
    return windowType(vstack(HorizontalAlignment::center, 16,
                             {// The application's icon is not among the page's resources: its place stays empty.
                              empty().frame(72, 72),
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
