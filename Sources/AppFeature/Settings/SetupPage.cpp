/*
 * Lays out a heading and an explanation in a narrow column, and attaches a task that runs the
 * model's observeActivation. The model comes from pageContentModel on each call of body, so the
 * page itself holds none.
 */
#include "AppFeature/Settings/SetupPage.h"

#include "AppFeature/MenuBar/MenuBarContentViewModel.h"
#include "AppFeature/Settings/AppWindowView.h"
#include "AppFeature/Settings/WindowType.h"
#include "Platform/Ui/View.h"
#include "Platform/Ui/ViewTask.h"

namespace mirelund::app {

using namespace platform::ui;

Node SetupPage::body(ViewContext& context) const {
    const auto model = pageContentModel(context, surroundings);
    Frame column;
    column.width = 440;
    // The 440 column frame is applied before the filling one: the text wraps at the column's width
    // while the page takes the whole window. The task captures the model alone, not this page, so
    // it does not depend on the page value staying alive.
    return windowType(vstack(HorizontalAlignment::center, 16,
                             {// The application's icon is not among the page's resources: its place stays empty.
                              empty().frame(72, 72),
                              text(std::string(title)).font(Font::system(24, FontWeight::semibold)).accessibilityAddTraits(
                                  AccessibilityTrait::header),
                              text(std::string(explanation))
                                  .multilineTextAlignment(TextAlignment::center)
                                  .foregroundStyle(HierarchicalStyle::secondary)})
                          .frame(column)
                          .frame(Frame::filling()))
        .task(withTask(0, TaskPriority::userInitiated, [model] { return model->observeActivation(); }));
}

} // namespace mirelund::app
