#pragma once

// The application's one channel for weekly schedules. It reads the daemon's schedule set, keeps the copy the
// Schedules pane shows, checks a draft from the editor, sends every change as the whole list of schedules,
// re-points schedules at edited block lists, re-plans the weekly warnings and posts `schedulesChanged` after
// every set a write adopted. It keeps nothing on disk: the daemon's answer is the only truth.
//
// Writes (save, delete, switch, relink) run one at a time, in the order they were asked for, and each builds
// its list from the set the write before it adopted: a delete still in flight is never undone by a switch
// flipped meanwhile, and a read that was asked before a write's answer came is not adopted over it. A write
// that fails leaves the last adopted set as it was, and the next write starts from that. Loads are not
// queued; a load's own relink is a write like any other.
//
// Observable (main thread only): every field below is observed and notifies only when its value changes.
// Operations run on the main queue and may interleave at their awaits; `isBusy` is true while a read or a
// write waits on the daemon. Failures are values in `loadError` and `saveError`, never thrown; a cancelled
// read or write clears `isBusy`, answers false and leaves the messages as they were.
//
// Instances are cheap and several may live at once (the pane's, each relink attempt's): they share the
// schedule store, the preference values and the clients handed in.

#include "AppFeature/Blocklists/Blocklist.h"
#include "AppFeature/Blocklists/BlocklistStore.h"
#include "AppFeature/Schedules/BreakPickerState.h"
#include "AppFeature/Schedules/ScheduleDraft.h"
#include "AppFeature/Schedules/ScheduleServices.h"
#include "AppFeature/Sessions/SessionSetupViewState.h"
#include "AppFeature/Shell/NotificationAsk.h"
#include "AppFeature/Schedules/ScheduleStore.h"
#include "DaemonClient/DaemonScheduleClient.h"
#include "DaemonClient/DaemonSessionClient.h"
#include "DaemonClient/UserNotificationClient.h"
#include "MirelundCore/Calendar/Calendar.h"
#include "MirelundCore/ScheduleSet.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Log/Logger.h"
#include "Platform/Observation/NotificationCenter.h"
#include "Platform/Observation/Observed.h"
#include "Platform/Preferences/Shared.h"
#include "Platform/Runtime/OneShot.h"

#include <boost/asio/awaitable.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::app {

class SchedulesSettingsModel {
public:
    struct Dependencies {
        DaemonScheduleClient daemon;
        // Its health check only.
        DaemonSessionClient session;
        UserNotificationClient notifications;
        // Whether the background component is registered and enabled.
        std::function<bool()> componentEnabled;
        std::shared_ptr<BlocklistStore> lists;
        // The schedules calendar as it is now: Gregorian, "en_US_POSIX", the current time zone.
        std::function<Calendar()> calendar;
        std::function<Date()> now;
        // The user's locale, for the weekday names of dates shown.
        std::function<std::string()> locale;
        std::shared_ptr<ScheduleStore> scheduleStore;
        // The application's shared values and its notification centre; both outlive the model.
        platform::SharedValues& sharedValues;
        platform::NotificationCenter& center;
        // Category "schedules".
        platform::Logger log;

        // From the registry's clients, store and clocks, with the process's shared values, notification centre
        // and the user's locale; on the main queue.
        [[nodiscard]] static Dependencies live(const platform::DependencyValues& values,
                                               platform::SharedValues& sharedValues,
                                               platform::NotificationCenter& center,
                                               std::function<std::string()> locale);
    };

    static constexpr std::string_view notReadYet =
        "Mirelund hasn't been able to read your schedules yet, so it can't change them.";
    static constexpr std::string_view healthUnanswered =
        "Couldn't confirm your schedules were read \u2014 the background component didn't answer.";

    explicit SchedulesSettingsModel(Dependencies dependencies);
    SchedulesSettingsModel(const SchedulesSettingsModel&) = delete;
    SchedulesSettingsModel& operator=(const SchedulesSettingsModel&) = delete;

    // The set last adopted from the daemon; an empty set at the current schema until then.
    [[nodiscard]] const ScheduleSet& stored() const { return stored_.get(); }
    [[nodiscard]] const std::vector<Schedule>& schedules() const { return stored().schedules; }
    [[nodiscard]] const std::optional<Date>& fetchedAt() const { return fetchedAt_.get(); }
    [[nodiscard]] const std::optional<std::string>& loadError() const { return loadError_.get(); }
    // The daemon's own reason why it set its schedules file aside.
    [[nodiscard]] const std::optional<std::string>& unreadableReason() const { return unreadableReason_.get(); }
    [[nodiscard]] bool needsInstall() const { return needsInstall_.get(); }
    [[nodiscard]] bool warningsUnavailable() const { return warningsUnavailable_.get(); }
    [[nodiscard]] const std::optional<NotificationPermission>& notificationPermission() const {
        return notificationPermission_.get();
    }
    [[nodiscard]] const std::optional<std::string>& saveError() const { return saveError_.get(); }
    [[nodiscard]] bool isBusy() const { return isBusy_.get(); }
    [[nodiscard]] const std::optional<std::int64_t>& daemonSchema() const { return daemonSchema_.get(); }
    [[nodiscard]] bool canWrite() const { return !needsInstall() && daemonSchema().has_value(); }

    [[nodiscard]] bool notifiesBeforeSchedules() const { return notifiesBeforeSchedules_.get(); }
    [[nodiscard]] bool notifiesWhenSessionEnds() const { return notifiesWhenSessionEnds_.get(); }
    [[nodiscard]] std::optional<NotificationAsk> notificationAskState() const;

    // Reads the daemon's set, adopts it, relinks and re-plans the warnings. True only when the component is
    // enabled, the set was read (and, when empty, confirmed by the daemon's health), and a relink that was
    // due was accepted.
    [[nodiscard]] boost::asio::awaitable<bool> load();
    // Sends the schedules again when edited lists changed what they block; true when none had to be, or the
    // daemon took them.
    [[nodiscard]] boost::asio::awaitable<bool> relinkToLists();
    // After the app window resigns: relinks once the schema is known, else loads when lists were edited.
    [[nodiscard]] boost::asio::awaitable<bool> settingsClosed(bool afterEditingLists);
    // Checks the draft and sends the list with its schedule put in place, or appended as the 33rd at most.
    [[nodiscard]] boost::asio::awaitable<bool> save(ScheduleDraft draft);
    // Sends the list without that schedule, also when no schedule had it. (`delete` is a keyword.)
    [[nodiscard]] boost::asio::awaitable<bool> remove(Uuid id);
    // Sends the list with that schedule switched; false without sending when none has it.
    [[nodiscard]] boost::asio::awaitable<bool> setEnabled(bool isEnabled, Uuid id);

    [[nodiscard]] bool canSave(const ScheduleDraft& draft) const;
    // The first reason the draft cannot be saved: its own validation, its lists, then what an older daemon
    // cannot store.
    [[nodiscard]] std::optional<std::string> editorMessage(const ScheduleDraft& draft) const;
    // The editor's break chips for the draft's pattern and length. A daemon that cannot store breaks yet
    // leaves only "No breaks" pressable.
    [[nodiscard]] BreakPickerState breakPicker(const ScheduleDraft& draft) const;
    // The wall clock the model reads its rows' texts at.
    [[nodiscard]] Date now() const { return dependencies_.now(); }
    // Every saved block list, in saved order, as the editor offers them.
    [[nodiscard]] const std::vector<Blocklist>& savedLists() const { return dependencies_.lists->lists(); }
    // The schedule's lists that still exist, in the lists' saved order.
    [[nodiscard]] std::vector<Blocklist> lists(const Schedule& schedule) const;
    // The stored schedule's references whose lists no longer exist; none for a new draft.
    [[nodiscard]] std::vector<BlocklistRef> deletedLists(const ScheduleDraft& draft) const;

    // Row texts, at `now()` or at the date given.
    [[nodiscard]] std::string daysDescription(const Schedule& schedule) const;
    [[nodiscard]] std::string rowDetail(const Schedule& schedule) const;
    [[nodiscard]] std::string nextRunDescription(const Schedule& schedule) const;
    [[nodiscard]] std::string nextRunDescription(const Schedule& schedule, Date at) const;
    [[nodiscard]] std::optional<std::string> lastRunDescription(const Schedule& schedule) const;
    [[nodiscard]] std::optional<std::string> lastRunDescription(const Schedule& schedule, Date at) const;
    // Why a schedule still blocks its old copy of its lists; none while its lists are intact.
    [[nodiscard]] std::optional<std::string> frozenNote(const Schedule& schedule) const;

    // Editor texts.
    [[nodiscard]] std::vector<Schedule> overlaps(const ScheduleDraft& draft) const;
    [[nodiscard]] std::string missedFireExplanation(const ScheduleDraft& draft) const;
    [[nodiscard]] std::optional<std::string> deletedNotice(const ScheduleDraft& draft) const;

    // Pane texts and the notification-permission card.
    [[nodiscard]] std::optional<std::string> footerNote() const;
    [[nodiscard]] bool showsNotificationAsk() const;
    [[nodiscard]] std::optional<NotificationAskCard::ViewState> notificationAsk() const;
    // Either button answers the card for good; "allow" then asks the user and reads the permission again.
    [[nodiscard]] boost::asio::awaitable<void> perform(NotificationAskCard::ViewAction action);
    // Loads again when a schedule's latest start has passed by 20 s since the last read.
    [[nodiscard]] boost::asio::awaitable<void> refreshIfStale(Date at);

private:
    class WriteTurn;

    void adopt(ScheduleSet set);
    [[nodiscard]] boost::asio::awaitable<void> checkWhyEmpty();
    // Sends `schedules` as the whole list; the caller holds the write turn.
    [[nodiscard]] boost::asio::awaitable<bool> send(std::vector<Schedule> schedules);
    [[nodiscard]] boost::asio::awaitable<void> refreshWarnings();
    [[nodiscard]] boost::asio::awaitable<void> readPermission();
    // Waits until every write asked for earlier has ended; nothing when cancelled meanwhile.
    [[nodiscard]] boost::asio::awaitable<std::optional<WriteTurn>> takeWriteTurn();
    void passWriteTurn();
    [[nodiscard]] boost::asio::awaitable<bool> relinkHoldingTurn();

    Dependencies dependencies_;
    platform::Observed<ScheduleSet> stored_;
    platform::Observed<std::optional<Date>> fetchedAt_;
    platform::Observed<std::optional<std::string>> loadError_;
    platform::Observed<std::optional<std::string>> unreadableReason_;
    platform::Observed<bool> needsInstall_{false};
    platform::Observed<bool> warningsUnavailable_{false};
    platform::Observed<std::optional<NotificationPermission>> notificationPermission_;
    platform::Observed<std::optional<std::string>> saveError_;
    platform::Observed<bool> isBusy_{false};
    platform::Observed<std::optional<std::int64_t>> daemonSchema_;
    platform::Unobserved<bool> saidBehind_;
    platform::Shared<bool> notifiesBeforeSchedules_;
    platform::Shared<bool> notifiesWhenSessionEnds_;
    platform::Shared<std::optional<std::string>> notificationAskState_;

    // Sets adopted from writes; a read answered after a write was adopted is older than what it would replace.
    platform::Unobserved<std::uint64_t> writesAdopted_;
    // The write under way, and those waiting for it in the order they asked.
    bool writing_ = false;
    std::deque<platform::OneShot<bool>> waitingWrites_;
    // Lives as long as the model; a task that outlives the model finds it gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace mirelund::app
