#pragma once

// Every key the application keeps in its preferences domain (the domain named by its bundle identifier,
// "com.example.mirelund.app"), declared once with its stored type and default, and the app window's section,
// which is shared the same way but kept in memory only. Models hold these through Shared<Value> and never spell
// a key's text:
//
//     Shared<double> duration(sharedValues, selectedDuration);
//     duration.set(3600.0);
//     Shared<AppSection> section(sharedValues, appSection);      // `now` in every new process
//
// A key that holds nothing, or a value of another JSON type, reads as the default below. The optional keys have
// three states (absent, false, true for the Booleans); their owners decide what absent means.

#include "AppFeature/Shell/AppSection.h"
#include "MirelundCore/Keeper.h"
#include "Platform/Preferences/SharedKey.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::app {

// The key texts.
struct AppPreferences {
    AppPreferences() = delete;

    static constexpr std::string_view selectedListIDs = "selectedListIDs";
    static constexpr std::string_view selectedListID = "selectedListID";
    static constexpr std::string_view selectedDuration = "selectedDuration";
    static constexpr std::string_view selectedBreaks = "selectedBreaks";
    static constexpr std::string_view customMinutes = "customMinutes";
    static constexpr std::string_view filterOfferDeclined = "filterOfferDeclined";
    static constexpr std::string_view appsFilterAsked = "appsFilterAsked";
    static constexpr std::string_view notifiesBeforeSchedules = "notifiesBeforeSchedules";
    static constexpr std::string_view notifiesWhenSessionEnds = "notifiesWhenSessionEnds";
    static constexpr std::string_view notifiesOnBreaks = "notifiesOnBreaks";
    static constexpr std::string_view siriTipClosed = "siriTipClosed";
    static constexpr std::string_view tourDue = "tourDue";
    static constexpr std::string_view whatsNewSeen = "whatsNewSeen";
    static constexpr std::string_view hasSeenBlock = "hasSeenBlock";
    static constexpr std::string_view firstBlockDue = "firstBlockDue";
    static constexpr std::string_view showsCountdownInMenuBar = "showsCountdownInMenuBar";
    // The keeper reads this key too; its text lives in the shared core.
    static constexpr std::string_view updateRelaunch = Keeper::updateRelaunchKey;
};

template <class Value>
using PreferenceKey = platform::PreferenceKey<Value>;

// The chosen block lists (UUID texts); while absent, `selectedListID` is read in its place.
inline const PreferenceKey<std::optional<std::vector<std::string>>> selectedListIDs{AppPreferences::selectedListIDs,
                                                                                    std::nullopt};
// One chosen list (UUID text); a text that is not a UUID names no list.
inline const PreferenceKey<std::string> selectedListID{AppPreferences::selectedListID, ""};
// The session length in seconds.
inline const PreferenceKey<double> selectedDuration{AppPreferences::selectedDuration, 1800.0};
// The break preset's key text ("25+5"); absent, or a text that names no preset, means no breaks.
inline const PreferenceKey<std::optional<std::string>> selectedBreaks{AppPreferences::selectedBreaks, std::nullopt};
inline const PreferenceKey<int> customMinutes{AppPreferences::customMinutes, 45};
inline const PreferenceKey<bool> filterOfferDeclined{AppPreferences::filterOfferDeclined, false};
inline const PreferenceKey<bool> appsFilterAsked{AppPreferences::appsFilterAsked, false};
inline const PreferenceKey<bool> notifiesBeforeSchedules{AppPreferences::notifiesBeforeSchedules, true};
inline const PreferenceKey<bool> notifiesWhenSessionEnds{AppPreferences::notifiesWhenSessionEnds, true};
inline const PreferenceKey<bool> notifiesOnBreaks{AppPreferences::notifiesOnBreaks, true};
inline const PreferenceKey<bool> siriTipClosed{AppPreferences::siriTipClosed, false};
inline const PreferenceKey<bool> showsCountdownInMenuBar{AppPreferences::showsCountdownInMenuBar, false};
inline const PreferenceKey<std::optional<bool>> hasSeenBlock{AppPreferences::hasSeenBlock, std::nullopt};
inline const PreferenceKey<std::optional<bool>> firstBlockDue{AppPreferences::firstBlockDue, std::nullopt};
inline const PreferenceKey<std::optional<bool>> tourDue{AppPreferences::tourDue, std::nullopt};
// The application version up to which the user has seen the tour's pages.
inline const PreferenceKey<std::optional<std::string>> whatsNewSeen{AppPreferences::whatsNewSeen, std::nullopt};

// The section the app window's sidebar shows; never stored.
inline const platform::MemoryKey<AppSection> appSection{"appSection", AppSection::now};

// The domain's other keys, whose owners give them meaning; declared here so that the domain has one inventory
// and each key one stored type. The records kept as text (StartedLists, NotificationAsk, FirstBlockEnd) are
// read and written through their own raw text forms. Absent optional Booleans read as false.
inline const PreferenceKey<std::optional<std::string>> startedListsPreference{"startedLists", std::nullopt};
inline const PreferenceKey<std::optional<std::string>> notificationAskPreference{"notificationAsk", std::nullopt};
inline const PreferenceKey<std::optional<std::string>> firstBlockEndPreference{"firstBlockEnd", std::nullopt};
// Seconds since 1970.
inline const PreferenceKey<std::optional<double>> keeperPoweringOffPreference{Keeper::poweringOffKey, std::nullopt};
inline const PreferenceKey<std::optional<bool>> updateRelaunchPreference{AppPreferences::updateRelaunch, std::nullopt};
inline const PreferenceKey<std::optional<std::string>> feedURLPreference{"MirelundFeedURL", std::nullopt};
inline const PreferenceKey<std::optional<bool>> stagingUpdatesPreference{"MirelundStagingUpdates", std::nullopt};
// The updater's own: whether it checks by itself (absent: yes), when it last read the feed (seconds since 2001),
// and the version the person chose to skip. All begin with "MirelundUpdater", which an uninstall removes.
inline const PreferenceKey<std::optional<bool>> updaterAutomaticallyChecksPreference{
    "MirelundUpdaterAutomaticallyChecks", std::nullopt};
inline const PreferenceKey<std::optional<double>> updaterLastCheckPreference{"MirelundUpdaterLastCheck", std::nullopt};
inline const PreferenceKey<std::optional<std::string>> updaterSkippedVersionPreference{"MirelundUpdaterSkippedVersion",
                                                                                       std::nullopt};

} // namespace mirelund::app
