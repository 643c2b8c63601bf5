/*
 * Chooses the window's page and carries the lists model's mark of unsent edits over to the
 * schedules model. The chosen section and the three page flags live in shared values, while the
 * mark stays in the lists model. Appearing hands the quit object two callbacks and disappearing
 * takes them back. Leaving the lists section, a resignation and a quit all lead to sendListEdits,
 * whereas closing has a path of its own with looser terms for relinking.
 */
#include "AppFeature/Window/AppWindowViewModel.h"

#include "AppFeature/Blocklists/BlocklistStoreKey.h"
#include "AppFeature/Settings/SettingsPaneModels.h"
#include "DaemonClient/AppDependencies.h"

#include <algorithm>

namespace mirelund::app {

AppWindowViewModel::Dependencies AppWindowViewModel::Dependencies::live(const platform::DependencyValues& values,
                                                                        platform::SharedValues& sharedValues,
                                                                        platform::NotificationCenter& center,
                                                                        std::function<std::string()> locale) {
    // The members are filled in the order written, so `locale` is copied for the schedules before
    // the last line moves it away. Swapping those two would hand the schedules a moved-from
    // function.
    return {
        .lists = std::make_shared<ListsSettingsModel>(ListsSettingsModel::Dependencies::live(values, sharedValues)),
        .schedules = std::make_shared<SchedulesSettingsModel>(
            SchedulesSettingsModel::Dependencies::live(values, sharedValues, center, locale)),
        .appShortcuts = values[app::appShortcuts],
        .application = values[app::application],
        .dock = values[dockPresence],
        .listEditsAtQuit = values[app::listEditsAtQuit],
        .onboarding = values[popoverNeighbours].onboarding,
        .blocklists = values[app::blocklists],
        .sharedValues = sharedValues,
        .settingsPanes = SettingsPaneModels::live(values, sharedValues, std::move(locale)),
    };
}

// The four shared handles are built from `dependencies_`, not from the moved parameter, so
// `dependencies_` must stay declared ahead of them in the class.
AppWindowViewModel::AppWindowViewModel(Dependencies dependencies)
    : dependencies_(std::move(dependencies)), section_(dependencies_.sharedValues, appSection),
      tourDue_(dependencies_.sharedValues, tourDue), firstBlockDue_(dependencies_.sharedValues, firstBlockDue),
      hasSeenBlock_(dependencies_.sharedValues, hasSeenBlock) {}

AppWindowPage AppWindowViewModel::page() const {
    mainQueueOnly_.check();
    // These three are read ahead of the branches, so a view drawing the page depends on all of
    // them whichever branch is taken.
    const bool isReady = dependencies_.onboarding.isReady();
    const auto tour = tourDue_.get();
    const auto firstBlock = firstBlockDue_.get();
    // A tour flag that was never set is not equal to false, so an empty value gives the set-up
    // page just as true does.
    if (!isReady) return tour == false ? AppWindowPage::sections : AppWindowPage::setup;
    if (firstBlock != true) return AppWindowPage::sections;
    if (hasSeenBlock_.get() == true) return AppWindowPage::sections;
    // One list with a single app and no domains is enough; no lists at all, or only empty ones,
    // give the sections.
    const bool anythingToBlock = std::ranges::any_of(dependencies_.blocklists->lists(), [](const Blocklist& list) {
        return !list.domains.empty() || !list.apps.empty();
    });
    return anythingToBlock ? AppWindowPage::firstBlock : AppWindowPage::sections;
}

void AppWindowViewModel::windowAppeared() {
    mainQueueOnly_.check();
    dependencies_.onboarding.refresh();
    dependencies_.dock->opened(DockPresence::Window::app);
    // The quit object keeps these callbacks, so a strong pointer in them would keep the model
    // alive until the window is taken back.
    std::weak_ptr<AppWindowViewModel> weak = weak_from_this();
    dependencies_.listEditsAtQuit->setWindow(ListEditsAtQuit::Window{
        .hasEdits =
            [weak] {
                // Once the model is gone the answer is false, so a quit has nothing to wait for
                // here.
                const auto model = weak.lock();
                return model && model->dependencies_.lists->hasEdits();
            },
        .send = [weak]() -> boost::asio::awaitable<void> {
            if (const auto model = weak.lock()) co_await model->sendListEdits();
        },
    });
}

void AppWindowViewModel::windowDisappeared() {
    mainQueueOnly_.check();
    dependencies_.dock->closed(DockPresence::Window::app);
    // A mark still set at this point is left for windowClosed, which is a separate call.
    dependencies_.listEditsAtQuit->setWindow(std::nullopt);
}

bool AppWindowViewModel::takeEdits() {
    const bool had = dependencies_.lists->hasEdits();
    dependencies_.lists->setHasEdits(false);
    return had;
}

boost::asio::awaitable<void> AppWindowViewModel::sendListEdits() {
    // Held for the wait, so a window closed meanwhile still finishes what it started.
    const auto self = shared_from_this();
    if (!takeEdits()) co_return;
    dependencies_.appShortcuts.updateParameters();
    const auto& schedules = dependencies_.schedules;
    // The schema tells whether the schedules have been read: with one they are relinked, without
    // one they are loaded instead. Either way the result says whether the edits got through.
    const bool sent = schedules->daemonSchema() ? co_await schedules->relinkToLists() : co_await schedules->load();
    // The mark was cleared before the wait, so a failure has to set it again. For example, a
    // relink that gives false on leaving the pane is tried again at the next resignation.
    if (!sent) dependencies_.lists->setHasEdits(true);
}

boost::asio::awaitable<void> AppWindowViewModel::windowClosed() {
    mainQueueOnly_.check();
    const auto self = shared_from_this();
    const bool hadEdits = takeEdits();
    if (hadEdits) dependencies_.appShortcuts.updateParameters();
    const auto& schedules = dependencies_.schedules;
    // With a schema the relink runs whether or not there were edits; without one, edits cause a
    // load and no edits cause nothing. A failure does not restore the mark.
    if (schedules->daemonSchema()) (void)co_await schedules->relinkToLists();
    else if (hadEdits) (void)co_await schedules->load();
}

boost::asio::awaitable<void> AppWindowViewModel::observeResignations() {
    mainQueueOnly_.check();
    // This keeps the model alive until the loop ends. Each send is awaited before the next
    // resignation is asked for, so two sends from this loop never overlap.
    const auto self = shared_from_this();
    auto resignations = dependencies_.application.resignations();
    while (auto resigned = co_await resignations.next()) co_await sendListEdits();
}

void AppWindowViewModel::perform(AppSidebar::ViewAction action) {
    mainQueueOnly_.check();
    section_.withLock([&](AppSection& section) { section = action.section; });
}

void AppWindowViewModel::pageChanged(AppWindowPage from, AppWindowPage to) {
    mainQueueOnly_.check();
    // Only finishing the guided block moves the person to the now section; going from set-up to
    // the sections keeps the section chosen before.
    if (from == AppWindowPage::firstBlock && to == AppWindowPage::sections) {
        section_.withLock([](AppSection& section) { section = AppSection::now; });
    }
}

boost::asio::awaitable<void> AppWindowViewModel::sectionLeft(AppSection section) {
    mainQueueOnly_.check();
    if (section == AppSection::lists) co_await sendListEdits();
}

} // namespace mirelund::app
