/*
 * Lays out the app window and ties its model to the window's life. `body` keeps one model in view
 * state, picks the page it names and, for the sections page, has `sections` set the sidebar beside
 * or above the chosen pane. Sidebar choices go to the model, and the section it then reports
 * selects the pane. Changes of section and the window's closing are passed back to the model,
 * partly through spawned tasks that keep it alive until they finish.
 */
#include "AppFeature/Window/AppWindowView.h"

#include "AppFeature/Blocklists/ListsSettings.h"
#include "AppFeature/Coverage/CoverageSettings.h"
#include "AppFeature/FirstBlock/FirstBlockPage.h"
#include "AppFeature/MenuBar/MenuBarContentViewModel.h"
#include "AppFeature/Schedules/SchedulesSettingsPane.h"
#include "AppFeature/Settings/AboutSettings.h"
#include "AppFeature/Window/AppSidebar.h"
#include "AppFeature/Settings/GeneralSettings.h"
#include "AppFeature/Now/NowPane.h"
#include "AppFeature/Settings/SettingsPaneModels.h"
#include "AppFeature/Window/SetupPage.h"
#include "AppFeature/Window/ViewModelSlot.h"
#include "Platform/Ui/View.h"
#include "Platform/Ui/ViewTask.h"

namespace mirelund::app {

using namespace platform::ui;

// Gives a page the menu bar content model kept in that page's own view state under "model", so a
// page using this must not keep another state under that key. The maker captures the shared
// surroundings, and the locale is read when the maker runs.
std::shared_ptr<MenuBarContentViewModel>
pageContentModel(ViewContext& context, const std::shared_ptr<const AppWindowSurroundings>& surroundings) {
    return context
        .state("model", ViewModelSlot<MenuBarContentViewModel>::make([surroundings] {
                   return std::make_shared<MenuBarContentViewModel>(
                       surroundings->values,
                       MenuBarContentViewModel::Surroundings{surroundings->sharedValues, surroundings->locale()});
               }))
        .get()
        ->model();
}

namespace {

// Builds the view for one section. Some panes receive addresses of members of `surroundings`, so
// the surroundings must outlive the views made here.
[[nodiscard]] Node pane(AppSection section, const std::shared_ptr<AppWindowViewModel>& model,
                        const std::shared_ptr<const AppWindowSurroundings>& surroundings) {
    switch (section) {
    case AppSection::now: return view(NowPane{surroundings});
    case AppSection::lists: return view(ListsSettings{model->lists(), surroundings->tasks});
    case AppSection::schedules:
        return view(SchedulesSettingsPane{model->schedules(), surroundings->tasks, &surroundings->queue});
    case AppSection::coverage:
        return view(CoverageSettings{CoverageSettingsMakers::live(surroundings->values), surroundings->tasks});
    case AppSection::general:
        // The settings models may be absent. General and About then break out of the switch and
        // show the empty node at the end, while the other sections do not need these models.
        if (const auto& panes = model->settingsPanes()) {
            return view(GeneralSettings{&surroundings->sharedValues, panes->general, panes->notifications,
                                        panes->shortcuts, panes->loginItem, surroundings->tasks});
        }
        break;
    case AppSection::about:
        if (const auto& panes = model->settingsPanes()) {
            // The view state is read now, as a value, while the action closure keeps its own
            // handle to the About model for later presses.
            return view(
                AboutSettings{panes->about->viewState(),
                              [about = panes->about](AboutSettings::ViewAction action) { about->perform(action); }});
        }
        break;
    }
    return empty();
}

// The narrowest window, in points, that shows the sidebar beside a pane of useful width; the window's least size.
constexpr double kSideBySideWidth = 480;
constexpr double kLeastWidth = 760;
constexpr double kLeastHeight = 420;

// Two builders, `sidebar` and `detail`, are called from whichever layout the measured width
// selects, so both layouts show the same content. Each captures the shared model by value, because
// it runs later, when the geometry is known.
[[nodiscard]] Node sections(const std::shared_ptr<AppWindowViewModel>& model,
                            const std::shared_ptr<const AppWindowSurroundings>& surroundings) {
    // Read once, so the highlighted row, the pane and the pane's id agree within one build.
    const AppSection section = model->section();
    // These widths serve the side-by-side layout only; in the stack the sidebar takes the full
    // width.
    Frame sidebarWidth;
    sidebarWidth.minWidth = 170;
    sidebarWidth.idealWidth = 190;
    sidebarWidth.maxWidth = 220;
    sidebarWidth.maxHeight = kInfinity;
    sidebarWidth.alignment = Alignment::topLeading();
    const auto sidebar = [model, section] {
        return view(AppSidebar{AppSidebarViewState::standard(section),
                               [model](AppSidebar::ViewAction action) { model->perform(action); }})
            .padding(EdgeInsets::symmetric(8, 10));
    };
    const auto detail = [model, surroundings, section] {
        // The pane is given exactly the measured size and held to the top left, so a small pane
        // does not float in the middle. The section's raw value is the id, which gives each
        // section's pane an identity of its own.
        return geometryReader([model, surroundings, section](Size size) {
                   return pane(section, model, surroundings).frame(size.width, size.height, Alignment::topLeading());
               })
            .id(std::string(rawValue(section)));
    };
    return geometryReader([sidebar, detail, sidebarWidth](Size window) {
        // A window too narrow for the sidebar beside the pane (a zoomed page) stacks them and scrolls as one; the
        // pane keeps the window's least height to scroll in (not the window's own, which the stack would grow).
        // Not yet measured counts as wide.
        if (window.width > 0 && window.width < kSideBySideWidth) {
            // A width of 479 comes here, while 480 and an unmeasured 0 both go to the row below.
            // The sidebar and pane share one vertical scroll.
            return scrollView(
                Axis::vertical, true,
                vstack(
                    HorizontalAlignment::leading, 0,
                    {sidebar().frame(Frame{.maxWidth = kInfinity, .alignment = Alignment::topLeading()}).id("sidebar"),
                     divider(), detail().frame(std::nullopt, kLeastHeight)}));
        }
        // Here the pane gets no fixed height, unlike in the stack, and takes what the row leaves
        // beside the sidebar and divider.
        return hstack(VerticalAlignment::top, 0, {sidebar().frame(sidebarWidth).id("sidebar"), divider(), detail()});
    });
}

// A task spawned for the model holds it till its end: the model's own coroutine only takes hold at its first step,
// a turn later, when the window's views that held it may be gone.
boost::asio::awaitable<void> windowClosing(std::shared_ptr<AppWindowViewModel> model) {
    co_await model->windowClosed();
}
// Holds the model in the same way as `windowClosing`. The section left is passed along because the
// model already reports the new one by the time this runs.
boost::asio::awaitable<void> sectionLeaving(std::shared_ptr<AppWindowViewModel> model, AppSection left) {
    co_await model->sectionLeft(left);
}

} // namespace

Node AppWindowView::body(ViewContext& context) const {
    const auto surroundings = this->surroundings;
    // Kept in view state, so rebuilding the body finds the same model again. The closures below
    // each copy the shared pointer.
    const auto model =
        context.state("model", ViewModelSlot<AppWindowViewModel>::make(surroundings->makeModel)).get()->model();
    // Read once, so the content, its id and the change handler all speak of the same page.
    const AppWindowPage page = model->page();
    Node content;
    switch (page) {
    case AppWindowPage::setup: content = view(SetupPage{surroundings}); break;
    case AppWindowPage::firstBlock: content = view(FirstBlockPage{surroundings}); break;
    case AppWindowPage::sections: content = sections(model, surroundings); break;
    }
    Frame least;
    least.minWidth = kLeastWidth;
    least.minHeight = kLeastHeight;
    // The page number is the id of the content alone. The task and the handlers are attached
    // outside it and so belong to the window, not to one page. The least size is set before the
    // filling frame, which lets the content grow with the window from its top left corner.
    return std::move(content)
        .id(std::to_string(static_cast<int>(page)))
        .frame(least)
        .frame(Frame::filling(Alignment::topLeading()))
        .task(withTask(0, TaskPriority::userInitiated, [model] { return model->observeResignations(); }))
        .onChange<AppSection>(model->section(),
                              [model, tasks = surroundings->tasks](const AppSection& old, const AppSection&) {
                                  // Only the old section is passed on. The work is a coroutine,
                                  // which this handler cannot await, so it is spawned.
                                  tasks->spawn("section left", sectionLeaving(model, old));
                              })
        .onChange<AppWindowPage>(
            page, [model](const AppWindowPage& from, const AppWindowPage& to) { model->pageChanged(from, to); })
        .onAppear([model] { model->windowAppeared(); })
        .onDisappear([model, tasks = surroundings->tasks] {
            // The immediate part runs first, inside the handler; the part that has to wait follows
            // as a task, which may finish after the views are gone.
            model->windowDisappeared();
            tasks->spawn("window closed", windowClosing(model));
        });
}

} // namespace mirelund::app
