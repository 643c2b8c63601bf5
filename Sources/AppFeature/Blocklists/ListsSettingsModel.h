#pragma once

// The model behind the Lists pane of the app window: which list is selected, the list column's width, whether
// the app-filter prompt is shown, and every change the pane makes to the block lists. Changes go to the shared
// store, which saves each at once; a change of a list's name, sites or apps (not of its face or note), an
// addition and a deletion also count as edits the schedules have not followed yet: `hasEdits` turns true and
// the store records the relink it owes on disk, so a quit before the edits are sent loses nothing.
//
// It refuses nothing: a list in use by the running session or a schedule may be renamed, emptied or deleted;
// the session keeps what it started with, and the schedules are re-pointed when the edits are sent.
//
// Observable, main thread only: `selection`, `isFilterPromptShown` and `column` notify only when their value
// changes; `lists`, `loadFailure` and the rows read the store, the session and the schedules as observed
// values. `hasEdits` is not observed. No operation fails; an identifier without a list changes nothing in the
// store.

#include "AppFeature/Blocklists/AppPickerModel.h"
#include "AppFeature/Blocklists/AppPickerSheet.h"
#include "AppFeature/Blocklists/Blocklist.h"
#include "AppFeature/Blocklists/BlocklistStore.h"
#include "AppFeature/Blocklists/FilterPromptSheet.h"
#include "AppFeature/Blocklists/ListColumn.h"
#include "AppFeature/Blocklists/ListColumnHandle.h"
#include "AppFeature/Blocklists/ListRowState.h"
#include "AppFeature/Blocklists/SiteRow.h"
#include "AppFeature/Schedules/ScheduleStore.h"
#include "AppFeature/Shell/ListEditsAtQuit.h"
#include "DaemonClient/LifetimeLoops.h"
#include "MirelundCore/Calendar/Calendar.h"
#include "MirelundCore/Date.h"
#include "MirelundCore/SessionState.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Observation/Observed.h"
#include "Platform/Preferences/Shared.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::app {

class ListsSettingsModel {
public:
    struct Dependencies {
        std::shared_ptr<BlocklistStore> store;
        SiteImageLookup siteImage;
        AppIconLookup appIcon;
        std::shared_ptr<FilterInstallerCalls> installer;
        // The session monitor's session, and whether its phase is a break.
        std::function<std::optional<SessionState>()> session;
        std::function<bool()> isOnBreak;
        std::shared_ptr<ScheduleStore> scheduleStore;
        std::function<Calendar()> calendar;
        std::function<Date()> now;
        // Holds "appsFilterAsked" and "startedLists"; outlives the model.
        platform::SharedValues& sharedValues;
        // The add-an-app sheet's model for one list, reading and changing it through the two operations.
        std::function<std::shared_ptr<AppPickerModel>(Uuid, AppPickerModel::ListRead, AppPickerModel::ListChange)>
            makePicker;

        // From the registry's shared models and clients, on the main queue.
        [[nodiscard]] static Dependencies live(const platform::DependencyValues& values,
                                               platform::SharedValues& sharedValues);
    };

    static constexpr std::string_view newListName = "New list";

    explicit ListsSettingsModel(Dependencies dependencies);
    ListsSettingsModel(const ListsSettingsModel&) = delete;
    ListsSettingsModel& operator=(const ListsSettingsModel&) = delete;

    [[nodiscard]] const std::vector<Blocklist>& lists() const { return dependencies_.store->lists(); }
    [[nodiscard]] const std::optional<std::string>& loadFailure() const { return dependencies_.store->loadFailure(); }
    [[nodiscard]] const std::optional<std::string>& keptAs() const { return dependencies_.store->keptAs(); }
    [[nodiscard]] std::optional<Blocklist> list(const std::optional<Uuid>& id) const;
    [[nodiscard]] std::vector<SiteRow> sites(const Blocklist& list) const;
    [[nodiscard]] std::vector<AppRow> apps(const Blocklist& list) const;
    [[nodiscard]] ListRowState row(const Blocklist& list) const;

    // Adds an empty list of that name; gives its identifier.
    Uuid add(std::string name);
    // Gives the first list left, if any. (`delete` is a keyword.)
    std::optional<Uuid> remove(const Uuid& id);
    // The editor's and the app picker's change of a list.
    void update(Blocklist list);

    [[nodiscard]] const std::optional<Uuid>& selection() const { return selection_.get(); }
    void select(std::optional<Uuid> id) { selection_.set(std::move(id)); }
    // The add-an-app sheet's model; the sheet is shown while there is one.
    [[nodiscard]] const std::shared_ptr<AppPickerModel>& picker() const { return picker_.get(); }
    // The sheet's own dismissal: it closes without considering the app-filter prompt.
    void closePicker() { picker_.set(nullptr); }
    // Opens the add-an-app sheet for that list. The sheet's model holds this one weakly: once it is gone the
    // sheet reads no list and changes nothing.
    void addAppTapped(const Uuid& listID, std::weak_ptr<ListsSettingsModel> self);
    // The sheet's actions go to its model; Done closes it and then offers the network filter, once, when some
    // list holds an app and the filter is not on.
    void perform(const AppPickerSheet::ViewAction& action);

    [[nodiscard]] const ListColumn& column() const { return column_.get(); }
    void perform(ListColumnHandle::Action action, double paneWidth);

    [[nodiscard]] bool isFilterPromptShown() const { return isFilterPromptShown_.get(); }
    // The prompt's own dismissal; it leaves the prompt unanswered.
    void setFilterPromptShown(bool shown) { isFilterPromptShown_.set(shown); }
    // Either answer marks the prompt answered for good; "Turn on the filter" then takes the installer's step.
    [[nodiscard]] boost::asio::awaitable<void> perform(FilterPromptSheet::ViewAction action);

    [[nodiscard]] bool hasEdits() const { return hasEdits_.value; }
    void setHasEdits(bool hasEdits) { hasEdits_.value = hasEdits; }

    // What the open app window registers for the quit: the model's edits, sent by `send`. Both hold the model
    // weakly: once it is gone there are no edits and sending does nothing.
    [[nodiscard]] static ListEditsAtQuit::Window quitWindow(std::weak_ptr<ListsSettingsModel> model,
                                                            std::function<boost::asio::awaitable<void>()> send);

private:
    void noteEdit();
    void offerFilterIfDue();

    Dependencies dependencies_;
    platform::Shared<bool> filterAsked_;
    platform::Shared<std::optional<std::string>> startedLists_;
    platform::Unobserved<bool> hasEdits_;
    platform::Observed<std::optional<Uuid>> selection_;
    platform::Observed<std::shared_ptr<AppPickerModel>> picker_;
    platform::Observed<bool> isFilterPromptShown_{false};
    platform::Observed<ListColumn> column_;
};

} // namespace mirelund::app
