/*
 * Joins the guide's model to the window: it creates the model with a launcher of its own, draws
 * `FirstBlockView` from it for the current minute, and sends the view's actions back as launcher
 * tasks. The timeline supplies the time passed to `viewState`, so the end times move on with the
 * clock. A separate task watches activation through the same launcher.
 */
#include "AppFeature/FirstBlock/FirstBlockPage.h"

#include "AppFeature/Blocklists/BlocklistStoreKey.h"
#include "AppFeature/FirstBlock/FirstBlockModel.h"
#include "AppFeature/Window/AppWindowView.h"
#include "AppFeature/Now/MinuteTimeline.h"
#include "AppFeature/Window/ViewModelSlot.h"
#include "AppFeature/Window/WindowType.h"
#include "DaemonClient/TimeSourceKey.h"
#include "DesignSystem/WindowFont.h"
#include "DesignSystem/WindowLayout.h"
#include "Platform/Ui/View.h"
#include "Platform/Ui/ViewTask.h"

namespace mirelund::app {

using namespace platform::ui;

namespace {

// The coroutine's parameters are its own copies, so the model and the action outlive the closure
// that started it.
boost::asio::awaitable<void> firstBlockAction(std::shared_ptr<FirstBlockModel> model,
                                              FirstBlockView::ViewAction action) {
    co_await model->perform(std::move(action));
}

boost::asio::awaitable<void> firstBlockReads(std::shared_ptr<MenuBarContentViewModel> launcher) {
    co_await launcher->observeActivation();
}

} // namespace

Node FirstBlockPage::body(ViewContext& context) const {
    const auto surroundings = this->surroundings;
    // The slot is kept in view state under "model", so redraws reuse one model and keep its step.
    // The factory captures the shared surroundings and not `this`, which is a short-lived view
    // value.
    const auto model =
        context
            .state("model", ViewModelSlot<FirstBlockModel>::make([surroundings] {
                       auto launcher = std::make_shared<MenuBarContentViewModel>(
                           surroundings->values,
                           MenuBarContentViewModel::Surroundings{surroundings->sharedValues, surroundings->locale()});
                       return std::make_shared<FirstBlockModel>(FirstBlockModel::Settings{
                           std::move(launcher), surroundings->values[blocklists], surroundings->sharedValues});
                   }))
            .get()
            ->model();
    const auto launcher = model->launcher();
    // The page takes the whole window, so that the column can stand in its middle.
    auto page = windowType(view(MinuteTimeline{
        .minute = [launcher] { return launcher->minute(); },
        .now = [time = surroundings->values[timeSource]] { return time->wallClock(); },
        .queue = &surroundings->queue,
        .content =
            [model, launcher](Date minute) {
                return view(
                    FirstBlockView{model->viewState(minute), [model, launcher](FirstBlockView::ViewAction action) {
                                       // Spawning returns at once, so the tap handler does not
                                       // wait for the launcher; `firstBlockAction` keeps the model
                                       // alive until the work is done.
                                       launcher->spawn("first block", firstBlockAction(model, std::move(action)));
                                   }});
            },
        .owner = model.get(),
    }));
    // The page is copied for each layout pass, because the reader may call this closure again when
    // the size changes.
    return geometryReader([page = std::move(page)](Size size) {
               return Node(page).frame(size.width, size.height, Alignment::top());
           })
        .font(design::WindowFont::windowText())
        .controlSize(ControlSize::large)
        .environment(design::usesWindowLayout, true)
        .task(withTask(0, TaskPriority::userInitiated, [launcher] { return firstBlockReads(launcher); }));
}

} // namespace mirelund::app
