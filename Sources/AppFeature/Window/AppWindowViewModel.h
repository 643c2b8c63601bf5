#pragma once

// The model behind the one app window: the models of its panes, which of its three pages it shows, its part in
// the dock's presence and in a quit's wait, and the carrying of Lists-pane edits on to the rest of the system.
// Main queue only; `page` and `section` are observed reads, so a view drawing them is drawn again when any of
// their inputs changes.
//
// Pages, in this order of rules: while onboarding is unfinished the set-up page, unless the tour was put off
// ("tourDue" false), which gives the sections; once onboarding is finished the sections, unless the guided
// first block is due ("firstBlockDue" true), no block has been seen ("hasSeenBlock" not true) and some list has
// a site or an app to block, which gives the first block.
//
// List edits are carried on (the app shortcuts' parameters refreshed, the schedules re-pointed at the lists)
// when the person leaves the Lists pane, when the application resigns, at a quit while the window is shown,
// and when the window closes. The edits' mark is read and cleared in one step before any wait, so of
// overlapping triggers one acts on a given mark, and an edit made meanwhile marks again for the next. A send
// the schedules refuse leaves the mark for the next trigger; at close the answer is not looked at, and the
// schedules are relinked even without a mark once they have been read.

#include "AppFeature/Blocklists/BlocklistStore.h"
#include "AppFeature/Blocklists/ListsSettingsModel.h"
#include "AppFeature/MenuBar/PopoverNeighbours.h"
#include "AppFeature/Schedules/SchedulesSettingsModel.h"
#include "AppFeature/Window/AppSidebar.h"
#include "AppFeature/Shell/DockPresence.h"
#include "AppFeature/Shell/ListEditsAtQuit.h"
#include "AppFeature/Shell/AppPreferences.h"
#include "DaemonClient/AppShortcutsClient.h"
#include "DaemonClient/ApplicationClient.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Preferences/Shared.h"
#include "Platform/Runtime/SequenceChecker.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace mirelund::app {

struct SettingsPaneModels;

enum class AppWindowPage { setup, firstBlock, sections };

class AppWindowViewModel : public std::enable_shared_from_this<AppWindowViewModel> {
public:
    struct Dependencies {
        std::shared_ptr<ListsSettingsModel> lists;
        std::shared_ptr<SchedulesSettingsModel> schedules;
        AppShortcutsClient appShortcuts;
        ApplicationClient application;
        std::shared_ptr<DockPresence> dock;
        std::shared_ptr<ListEditsAtQuit> listEditsAtQuit;
        // Whether onboarding is finished (an observed read), and a fresh look at the installation.
        PopoverOnboarding onboarding;
        std::shared_ptr<BlocklistStore> blocklists;
        // Holds "appSection", "tourDue", "firstBlockDue" and "hasSeenBlock"; outlives the model.
        platform::SharedValues& sharedValues;
        // The General and About panes' models; without them those panes are empty.
        std::shared_ptr<const SettingsPaneModels> settingsPanes = nullptr;

        // The panes' models made afresh, the rest from the registry's process-wide objects, with the process's
        // shared values and notification centre and the user's locale; on the main queue.
        [[nodiscard]] static Dependencies live(const platform::DependencyValues& values,
                                               platform::SharedValues& sharedValues,
                                               platform::NotificationCenter& center,
                                               std::function<std::string()> locale);
    };

    explicit AppWindowViewModel(Dependencies dependencies);
    AppWindowViewModel(const AppWindowViewModel&) = delete;
    AppWindowViewModel& operator=(const AppWindowViewModel&) = delete;

    [[nodiscard]] const std::shared_ptr<ListsSettingsModel>& lists() const { return dependencies_.lists; }
    [[nodiscard]] const std::shared_ptr<SchedulesSettingsModel>& schedules() const { return dependencies_.schedules; }
    [[nodiscard]] const std::shared_ptr<const SettingsPaneModels>& settingsPanes() const {
        return dependencies_.settingsPanes;
    }
    [[nodiscard]] AppSection section() const { return section_.get(); }
    [[nodiscard]] AppWindowPage page() const;

    void windowAppeared();
    void windowDisappeared();
    [[nodiscard]] boost::asio::awaitable<void> windowClosed();
    // Until the resignations end or the task is cancelled.
    [[nodiscard]] boost::asio::awaitable<void> observeResignations();
    void perform(AppSidebar::ViewAction action);
    void pageChanged(AppWindowPage from, AppWindowPage to);
    [[nodiscard]] boost::asio::awaitable<void> sectionLeft(AppSection section);

private:
    [[nodiscard]] boost::asio::awaitable<void> sendListEdits();
    // Clears the edits' mark and tells whether it was set.
    [[nodiscard]] bool takeEdits();

    Dependencies dependencies_;
    platform::Shared<AppSection> section_;
    platform::Shared<std::optional<bool>> tourDue_;
    platform::Shared<std::optional<bool>> firstBlockDue_;
    platform::Shared<std::optional<bool>> hasSeenBlock_;
    platform::SequenceChecker mainQueueOnly_;
};

} // namespace mirelund::app
