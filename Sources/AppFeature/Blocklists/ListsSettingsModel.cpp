/*
 * Holds the state behind the lists pane and carries out its actions on the block list store.
 * list(), sites(), apps() and row() prepare what the view draws, while add(), remove() and
 * update() write to the store and call noteEdit() when the change matters to blocking.
 * addAppTapped() opens a picker whose changes come back through update(), and finishing with it
 * may lead to the filter prompt. Services from outside arrive through Dependencies, which live()
 * fills from the app's values.
 */
#include "AppFeature/Blocklists/ListsSettingsModel.h"

#include "AppFeature/Blocklists/AppIdentityClient.h"
#include "AppFeature/Blocklists/BlocklistStoreKey.h"
#include "AppFeature/Blocklists/SiteIconsClient.h"
#include "AppFeature/Shell/AppPreferences.h"
#include "DaemonClient/ScheduleCalendar.h"
#include "DaemonClient/SessionMonitor.h"
#include "DaemonClient/TimeSourceKey.h"

#include <algorithm>

namespace mirelund::app {

namespace {

// After the prompt is answered: what the installer offers once it has looked again. Uses nothing of the model,
// which may be gone by the time the installer answers.
boost::asio::awaitable<void> takingTheFilterStep(std::shared_ptr<FilterInstallerCalls> installer) {
    co_await installer->refresh();
    installer->performStepAction();
}

boost::asio::awaitable<void> nothingToSend() { co_return; }

} // namespace

ListsSettingsModel::Dependencies ListsSettingsModel::Dependencies::live(const platform::DependencyValues& values,
                                                                        platform::SharedValues& sharedValues) {
    // The monitor is shared by the session and break closures below. They ask it at each call, as
    // the clock and calendar closures ask theirs, so row() sees the present state and not the one
    // at construction.
    const auto monitor = values[sessionMonitor];
    return {
        .store = values[blocklists],
        .siteImage = values[siteIcons].image,
        .appIcon = [icon = values[appIdentity].icon](std::string_view bundleID) { return icon(std::string(bundleID)); },
        .installer = values[filterInstallerCalls],
        .session = [monitor] { return monitor->session(); },
        .isOnBreak = [monitor] { return monitor->phase() && monitor->phase()->isOnBreak(); },
        .scheduleStore = values[app::scheduleStore],
        .calendar = [calendar = values[scheduleCalendar]] { return calendar.calendar(); },
        .now = [time = values[timeSource]] { return time->wallClock(); },
        .sharedValues = sharedValues,
        .makePicker =
            [values](Uuid listID, AppPickerModel::ListRead list, AppPickerModel::ListChange change) {
                return std::make_shared<AppPickerModel>(listID, std::move(list), std::move(change), values);
            },
    };
}

ListsSettingsModel::ListsSettingsModel(Dependencies dependencies)
    : dependencies_(std::move(dependencies)), filterAsked_(dependencies_.sharedValues, appsFilterAsked),
      startedLists_(dependencies_.sharedValues, startedListsPreference) {}

// Returns a copy, so callers may change it freely; nothing reaches the store until it is given to
// update(). No id, or an id that no list has, gives nothing.
std::optional<Blocklist> ListsSettingsModel::list(const std::optional<Uuid>& id) const {
    if (!id) return std::nullopt;
    const auto& all = lists();
    const auto found = std::ranges::find(all, *id, &Blocklist::id);
    if (found == all.end()) return std::nullopt;
    return *found;
}

std::vector<SiteRow> ListsSettingsModel::sites(const Blocklist& list) const {
    return siteRows(list, dependencies_.siteImage);
}

std::vector<AppRow> ListsSettingsModel::apps(const Blocklist& list) const {
    return appRows(list, dependencies_.appIcon);
}

ListRowState ListsSettingsModel::row(const Blocklist& list) const {
    std::optional<StartedLists> started;
    // Without a stored record `started` stays empty, and no list is then shown as blocking for a
    // session started by hand.
    if (const auto text = startedLists_.get()) started = StartedLists::parse(*text);
    std::optional<std::vector<Schedule>> schedules;
    if (const auto& set = dependencies_.scheduleStore->last()) schedules = set->schedules;
    return ListRowState::make(list, dependencies_.session(), dependencies_.isOnBreak(), started, schedules,
                              dependencies_.now(), dependencies_.calendar());
}

Uuid ListsSettingsModel::add(std::string name) {
    Blocklist list{Uuid::random(), std::move(name), {}, {}, std::nullopt, std::nullopt, std::nullopt};
    // Taken before the list is moved into the store, since the caller needs it to select the new
    // list.
    const Uuid id = list.id;
    dependencies_.store->add(std::move(list));
    noteEdit();
    return id;
}

// Leaves the selection alone and returns what to select next: the first remaining list, wherever
// the removed one stood.
std::optional<Uuid> ListsSettingsModel::remove(const Uuid& id) {
    dependencies_.store->remove(id);
    noteEdit();
    const auto& left = lists();
    if (left.empty()) return std::nullopt;
    return left.front().id;
}

void ListsSettingsModel::update(Blocklist list) {
    // Must be read before the store is updated, or the comparison below would see the new contents
    // on both sides.
    const auto old = this->list(list.id);
    // Just the name, sites and apps count as an edit. A change to another field is saved all the
    // same but owes no relink. A list not found before counts as an edit.
    const bool counts = !old || old->name != list.name || old->domains != list.domains || old->apps != list.apps;
    dependencies_.store->update(std::move(list));
    if (counts) noteEdit();
}

void ListsSettingsModel::perform(ListColumnHandle::Action action, double paneWidth) {
    // Changes are made on a copy, so without the set() at the end the drag would have no effect.
    auto column = column_.get();
    if (action.kind == ListColumnHandle::Action::Kind::dragged) column.drag(action.translation, paneWidth);
    else column.endDrag();
    column_.set(column);
}

void ListsSettingsModel::addAppTapped(const Uuid& listID, std::weak_ptr<ListsSettingsModel> self) {
    // The model owns the picker, so the picker's callbacks hold the model weakly; a strong hold
    // would keep both alive for good. They take the list's id and not its contents, so each read
    // gets the list as it is now.
    picker_.set(dependencies_.makePicker(
        listID,
        [self, listID] {
            const auto model = self.lock();
            return model ? model->list(listID) : std::nullopt;
        },
        [self](Blocklist changed) {
            if (const auto model = self.lock()) model->update(std::move(changed));
        }));
}

void ListsSettingsModel::perform(const AppPickerSheet::ViewAction& action) {
    // This copy keeps the picker alive to the end of the call, even after closePicker(). An action
    // that arrives with no picker open is ignored.
    const auto picker = picker_.get();
    if (!picker) return;
    if (const auto* search = std::get_if<AppPickerSheet::SearchChanged>(&action)) picker->setSearch(search->text);
    else if (const auto* add = std::get_if<AppPickerSheet::AddTapped>(&action)) picker->add(add->id);
    else if (std::holds_alternative<AppPickerSheet::AddSiteTapped>(action)) picker->addSite();
    else {
        // Any action not handled above ends the picking. The picker closes before the prompt is
        // considered, so that the two sheets are not asked for together.
        closePicker();
        offerFilterIfDue();
    }
}

// Offers the filter when it has not been asked about, is not already on and at least one list, not
// just the one edited, holds an app. The asked flag is set when an answer arrives and not here.
void ListsSettingsModel::offerFilterIfDue() {
    if (filterAsked_.get()) return;
    if (dependencies_.installer->configuration() == FilterConfiguration::on) return;
    if (std::ranges::none_of(lists(), [](const Blocklist& list) { return !list.apps.empty(); })) return;
    isFilterPromptShown_.set(true);
}

boost::asio::awaitable<void> ListsSettingsModel::perform(FilterPromptSheet::ViewAction action) {
    // The answer is recorded and the prompt hidden before anything is awaited, so the prompt does
    // not stay up while the installer works. After the await nothing of the model is used.
    filterAsked_.withLock([](bool& asked) { asked = true; });
    isFilterPromptShown_.set(false);
    if (action == FilterPromptSheet::ViewAction::turnOnTapped) co_await takingTheFilterStep(dependencies_.installer);
}

// Marks the edit in two places: the flag here is what quitWindow() reports, and the store is told
// that a relink is owed.
void ListsSettingsModel::noteEdit() {
    hasEdits_.value = true;
    dependencies_.store->oweRelink();
}

ListEditsAtQuit::Window ListsSettingsModel::quitWindow(std::weak_ptr<ListsSettingsModel> model,
                                                       std::function<boost::asio::awaitable<void>()> send) {
    // Both functions hold the model weakly and have an answer for when it has gone: no edits, and
    // a send that finishes at once. The model is looked up at each call, not when the window is
    // made.
    return {
        [model] {
            const auto held = model.lock();
            return held && held->hasEdits();
        },
        [model, send = std::move(send)] { return model.expired() ? nothingToSend() : send(); },
    };
}

} // namespace mirelund::app
