/*
 * A test builds one world, sets its plain fields and asks it for a model. The closures handed to
 * the model read those fields each time they are called, so a session, break, icon or filter state
 * changed later also reaches a model that already exists. Time moves only when the test advances
 * the clock, and the model is told a fixed date and the UTC calendar, so results do not depend on
 * the machine. The closures hold the world's address, so the world must outlive whatever may still
 * call them.
 */
#pragma once

// The Lists pane's model over a store in a temp folder, preferences in memory and a filter installer that records
// what it is asked, on the virtual clock's main queue. Session, schedules and icons are set by the test.

#include "AppFeature/Blocklists/AppIdentityClient.h"
#include "AppFeature/Blocklists/BlocklistStore.h"
#include "AppFeature/Blocklists/ListsSettingsModel.h"
#include "AppFeature/Shell/AppPreferences.h"
#include "AppFeatureTests/Blocklists/BlocklistFixtures.h"
#include "MirelundCore/Calendar/Calendar.h"
#include "Platform/Preferences/InMemoryPreferencesDomain.h"
#include "Platform/Preferences/SharedValues.h"
#include "Platform/Runtime/TaskQueue.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TempRoot.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::app::testing {

struct ListsPaneWorld {
    // Members are initialised in the order they are declared, and later ones build on earlier
    // ones: the clock makes the queue, main wraps it, and the shared values need domain, queue and
    // sink. Moving one above what it uses would hand out an object not yet constructed.
    platform::testing::ManualClock clock;
    std::unique_ptr<platform::SerialQueue> queue = clock.makeQueue("main");
    platform::TaskQueue main{*queue};
    std::shared_ptr<platform::testing::CaptureLogSink> sink = std::make_shared<platform::testing::CaptureLogSink>();
    platform::testing::TempRoot root;
    platform::InMemoryPreferencesDomain domain;
    platform::SharedValues sharedValues{domain, *queue, platform::Logger(sink, "tests", "preferences")};
    std::shared_ptr<BlocklistStore> store = std::make_shared<BlocklistStore>(root / "lists", sink);
    std::shared_ptr<ScheduleStore> schedules = std::make_shared<ScheduleStore>();
    // The app picker's: the three sample apps (Chat, Mail Plus, Messages).
    platform::DependencyValues values =
        platform::DependencyValues({platform::DependencyContext::preview, *queue, main,
                                    platform::reportingTo(platform::Logger(sink, "tests", "issues"))})
            .with(appIdentity, AppIdentityClient::preview());

    std::optional<SessionState> session;
    bool onBreak = false;
    // Names that have a site icon.
    std::vector<std::string> iconNames;
    FilterConfiguration configuration = FilterConfiguration::off;
    std::vector<std::string> installerCalls;
    std::shared_ptr<FilterInstallerCalls> installer = std::make_shared<FilterInstallerCalls>(FilterInstallerCalls{
        .refresh = [this] { return recordingRefresh(this); },
        .observeChanges = {},
        .configuration = [this] { return configuration; },
        .performStepAction = [this] { installerCalls.emplace_back("perform"); },
    });

    [[nodiscard]] ListsSettingsModel::Dependencies dependencies() {
        return {
            .store = store,
            .siteImage = [this](std::string_view name) -> std::optional<IconImage> {
                // The match is exact, and the picture's bytes are the name itself, so a test can
                // read from an icon which name was found.
                if (std::ranges::find(iconNames, name) == iconNames.end()) return std::nullopt;
                return IconImage{std::make_shared<const std::string>(name)};
            },
            .appIcon = [](std::string_view) -> std::optional<IconImage> { return std::nullopt; },
            .installer = installer,
            .session = [this] { return session; },
            .isOnBreak = [this] { return onBreak; },
            .scheduleStore = schedules,
            .calendar = [] { return *Calendar::inZone("UTC"); },
            .now = [] { return Date{819'000'000}; },
            .sharedValues = sharedValues,
            .makePicker =
                [this](Uuid id, AppPickerModel::ListRead list, AppPickerModel::ListChange change) {
                    return std::make_shared<AppPickerModel>(id, std::move(list), std::move(change), values);
                },
        };
    }
    [[nodiscard]] std::shared_ptr<ListsSettingsModel> model() {
        return std::make_shared<ListsSettingsModel>(dependencies());
    }
    // Opens the add-an-app sheet on the first list and presses Done.
    static void addAppsDone(ListsSettingsModel& model, const std::shared_ptr<ListsSettingsModel>& self) {
        // The store must already hold a list, since front() needs one. No app is added here, so
        // the lists the test stored decide whether the prompt is due.
        model.addAppTapped(model.lists().front().id, self);
        model.perform(AppPickerSheet::DoneTapped{});
    }
    [[nodiscard]] bool filterAsked() { return platform::Shared<bool>(sharedValues, appsFilterAsked).get(); }

private:
    // The installer takes a second to look again.
    static boost::asio::awaitable<void> recordingRefresh(ListsPaneWorld* world) {
        // The world comes in as a parameter, which is copied into the coroutine's frame; the
        // captures of a lambda coroutine would stay in the lambda object instead.
        world->installerCalls.emplace_back("refresh");
        // The sleep runs on the virtual clock, so "refreshed" appears only after the test advances
        // it by a second.
        co_await world->main.sleep(std::chrono::seconds(1));
        world->installerCalls.emplace_back("refreshed");
    }
};

} // namespace mirelund::app::testing
