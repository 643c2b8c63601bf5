/*
 * Runs the three-step guide on top of a launcher that holds the draft, the start question and the
 * session. `viewState` reads the step, the lists and the launcher and builds the page's content,
 * while `perform` turns a tap into a change of step, a launcher action or a write to the stored
 * flag. The model keeps just the step itself, so selection and length have one home in the
 * launcher's draft. The same conditions that enable the Continue and Back buttons are checked
 * again when their taps arrive.
 */
#include "AppFeature/FirstBlock/FirstBlockModel.h"

#include "AppFeature/FirstBlock/SiteNames.h"
#include "AppFeature/Formatting/ClockTime.h"
#include "AppFeature/Shell/AppPreferences.h"

#include <algorithm>

namespace mirelund::app {

namespace {

using Tap = SessionSetupView::Tap;

// The total is fixed in the text and has to agree with the number of `Step` values and with the
// division by three in the view's progress bar.
[[nodiscard]] std::string stepProgress(int step) { return std::to_string(step) + " of 3"; }

[[nodiscard]] std::vector<Uuid> chosenIDs(const SessionDraft& draft) {
    return {draft.listIDs.begin(), draft.listIDs.end()};
}

} // namespace

// `settings_` is declared before `firstBlockDue_`, so it is already filled when its shared values
// are read here. Keep the members in that order.
FirstBlockModel::FirstBlockModel(Settings settings)
    : settings_(std::move(settings)), firstBlockDue_(settings_.shared, firstBlockDue) {}

// Decides both whether Continue is enabled and whether `next` leaves the first step, so a tap that
// arrives after the selection stopped being startable has no effect.
bool FirstBlockModel::selectionIsReady() const {
    return settings_.launcher->setup().draft().canStart(settings_.lists->lists());
}

FirstBlockView::Lists FirstBlockModel::listsContent() const {
    const auto& lists = settings_.lists->lists();
    const auto draft = settings_.launcher->setup().draft();
    FirstBlockView::Lists content;
    for (const auto& list : lists) {
        const bool isOn = draft.listIDs.contains(list.id);
        const bool holds = !list.domains.empty() || !list.apps.empty();
        // An empty list cannot be picked, but one that is already chosen stays enabled so that it
        // can be taken out again. With no domains and no apps, `isOn` true gives an enabled tile
        // without help, and `isOn` false a disabled tile that says why.
        const bool enabled = holds || isOn;
        content.tiles.push_back({
            .id = list.id,
            .name = list.name,
            .identity = list.identity(),
            .contents =
                Blocklist::contents(static_cast<long>(list.domains.size()), static_cast<long>(list.apps.size())),
            .examples = SiteNames::examples(list.domains),
            .isOn = isOn,
            .isEnabled = enabled,
            .help = enabled ? std::string()
                            : "\u201C" + list.name + "\u201D has nothing in it yet. Add something in Lists.",
        });
    }
    // The first match wins: nothing chosen, then a problem with the chosen lists, then the draft's
    // own summary. If none applies, the caption stays unset and the view draws no line.
    const auto chosen = Blocklist::resolve(chosenIDs(draft), lists);
    if (chosen.empty()) {
        content.caption = BreakChoice::Problem{"Pick at least one list."};
    } else if (auto problem = Blocklist::problem(chosen)) {
        content.caption = BreakChoice::Problem{*problem};
    } else if (auto caption = draft.caption(lists)) {
        content.caption = BreakChoice::Summary{*caption};
    }
    return content;
}

FirstBlockView::Lengths FirstBlockModel::lengthsContent(Date at) const {
    const auto& launcher = *settings_.launcher;
    const auto calendar = Calendar::current().withLocale(launcher.locale());
    const auto clock = [&](double seconds) {
        return ClockTime::text(SessionDraft::endsAround(seconds, at), launcher.locale(), calendar);
    };
    const double chosen = launcher.setup().draft().duration;
    std::vector<double> offered(SessionDraft::presets.begin(), SessionDraft::presets.end());
    // A stored length outside the presets is added at the end, unsorted, so the chosen length has
    // a tile to mark. If the presets were 1500 and 3000 and the stored length 2000, the tiles
    // would read 1500, 3000, 2000.
    if (std::find(offered.begin(), offered.end(), chosen) == offered.end()) offered.push_back(chosen);
    FirstBlockView::Lengths content;
    for (const double length : offered)
        content.tiles.push_back({length, SessionDraft::brief(length), "until " + clock(length), length == chosen});
    // Uses the same clock helper and the same `at` as the tiles, so the line and the selected tile
    // name the same end time.
    content.line = SessionDraft::spelled(chosen) + " \u00B7 ends around " + clock(chosen);
    return content;
}

FirstBlockView::Start FirstBlockModel::startContent(Date at) const {
    const auto& launcher = *settings_.launcher;
    const bool canStart = launcher.setup().canStart(launcher.daemonTakesAStart());
    // This control stands in when a start is not possible or the launcher's state holds no form.
    // Otherwise the form's own control replaces it, which keeps the question here in step with the
    // launcher.
    SessionSetupView::Control control = SessionSetupView::Start{"Start session", false, false};
    if (canStart) {
        const auto state = launcher.setupViewState(at, SessionSetupView::Placement::popover);
        if (const auto* form = std::get_if<SessionSetupView::ViewState::FormContent>(&state.content))
            control = form->form.control;
    }
    // The status text explains why no start is possible, so it is left out when one is. The notice
    // and the error do not depend on `canStart`.
    const auto status = launcher.status();
    return {
        .notice = status.notice(),
        .question = {std::move(control), std::nullopt, false},
        .status = canStart ? std::nullopt : std::optional(status.text()),
        .error = launcher.setup().lastBlockError(),
    };
}

FirstBlockView::ViewState FirstBlockModel::viewState(Date at) const {
    mainQueueOnly_.check();
    FirstBlockView::ViewState state;
    state.listCount = static_cast<int>(settings_.lists->lists().size());
    switch (step_.get()) {
    case Step::what:
        state.step = 1;
        state.title = "What pulls you away?";
        state.message = "Pick what to block first. You can change these lists, or make your own, later.";
        state.content = listsContent();
        state.skip = "Skip";
        state.next = FirstBlockView::ButtonState{"Continue", selectionIsReady()};
        break;
    case Step::howLong:
        state.step = 2;
        state.title = "How long?";
        state.message = "Start short. Once a block starts, it runs to the end.";
        state.content = lengthsContent(at);
        state.back = FirstBlockView::ButtonState{"Back", true};
        state.next = FirstBlockView::ButtonState{"Continue", true};
        break;
    case Step::start:
        state.step = 3;
        state.title = "Ready to start";
        state.message = "Check it, then start.";
        state.content = startContent(at);
        // `back` makes the same check, so the button and the action agree while a start is under
        // way.
        state.back = FirstBlockView::ButtonState{"Back", !settings_.launcher->setup().isBlocking()};
        break;
    }
    state.progress = stepProgress(state.step);
    return state;
}

boost::asio::awaitable<void> FirstBlockModel::next() {
    switch (step_.get()) {
    case Step::what:
        if (selectionIsReady()) step_.set(Step::howLong);
        break;
    case Step::howLong:
        // The start step opens on the question.
        step_.set(Step::start);
        // The step has already changed when this waits, so the page can show the start step while
        // the launcher works.
        co_await settings_.launcher->perform(SessionSetupView::ViewAction(Tap::startTapped));
        break;
    case Step::start: break;
    }
}

boost::asio::awaitable<void> FirstBlockModel::back() {
    switch (step_.get()) {
    case Step::what: break;
    case Step::howLong: step_.set(Step::what); break;
    case Step::start:
        if (settings_.launcher->setup().isBlocking()) break;
        // The question is withdrawn before the step changes; the lengths appear once the launcher
        // has finished with the cancel.
        co_await settings_.launcher->perform(SessionSetupView::ViewAction(Tap::cancelTapped));
        step_.set(Step::howLong);
        break;
    }
}

boost::asio::awaitable<void> FirstBlockModel::perform(FirstBlockView::ViewAction action) {
    mainQueueOnly_.check();
    // Held in the coroutine so that the model lives until the action ends, even if its other
    // owners let go during a wait. The model must therefore be owned by a `shared_ptr`.
    auto self = shared_from_this();
    if (const auto* list = std::get_if<FirstBlockView::ListTapped>(&action)) {
        co_return co_await settings_.launcher->perform(SessionSetupView::ListChipTapped{list->id});
    }
    if (const auto* length = std::get_if<FirstBlockView::LengthTapped>(&action)) {
        co_return co_await settings_.launcher->perform(SessionSetupView::DurationChipTapped{length->duration});
    }
    if (const auto* question = std::get_if<FirstBlockView::Question>(&action)) {
        // Cancel goes through `back`, which tells the launcher and also moves the step. Other
        // answers go to the launcher unchanged.
        const auto* tap = std::get_if<Tap>(&question->action);
        if (tap && *tap == Tap::cancelTapped) co_return co_await back();
        co_return co_await settings_.launcher->perform(question->action);
    }
    // The other alternatives have returned by now; `std::get` throws if the action holds anything
    // but a `Tap`.
    switch (std::get<FirstBlockView::Tap>(action)) {
    case FirstBlockView::Tap::listsChanged: settings_.launcher->setup().reconcileSelection(); break;
    case FirstBlockView::Tap::nextTapped: co_await next(); break;
    case FirstBlockView::Tap::backTapped: co_await back(); break;
    case FirstBlockView::Tap::skipTapped: firstBlockDue_.set(false); break;
    }
}

} // namespace mirelund::app
