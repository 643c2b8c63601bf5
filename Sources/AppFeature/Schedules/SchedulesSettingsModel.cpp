/*
 * Turns requests from the pane and the editor into daemon calls and folds the answers back into
 * the observed fields. Reads and writes both land in `adopt`, the one place where a daemon's set
 * becomes the stored one. A write first takes the turn, copies the stored set, changes the copy
 * and hands it to `send`; a read takes no turn, so it compares a count of adopted writes before it
 * adopts. Writes are refused until a read has set the schema, because each one replaces the whole
 * list and would otherwise start from the empty placeholder.
 */
#include "AppFeature/Schedules/SchedulesSettingsModel.h"

#include "AppFeature/Blocklists/BlocklistStoreKey.h"
#include "AppFeature/Schedules/ScheduleNotificationPlan.h"
#include "AppFeature/Schedules/ScheduleSync.h"
#include "AppFeature/Shell/AppPreferences.h"
#include "DaemonClient/AppDependencies.h"
#include "Platform/Runtime/Cancellation.h"

#include <algorithm>

namespace mirelund::app {
namespace {

// A daemon answer, or nothing when the awaiting task was cancelled.
template <class T>
[[nodiscard]] boost::asio::awaitable<std::optional<T>> modelUnlessCancelled(boost::asio::awaitable<T> answer) {
    // The daemon's answers carry their own error, so callers unwrap twice: an empty optional means
    // cancelled, an empty answer inside it means the daemon failed. Exceptions other than
    // cancellation go on to the caller.
    try {
        co_return co_await std::move(answer);
    } catch (...) {
        if (!platform::isCancellation(std::current_exception())) throw;
    }
    co_return std::nullopt;
}

[[nodiscard]] ScheduleSet emptyScheduleSet() { return ScheduleSet{}; }

} // namespace

// The calendar, clock and component status are wrapped in functions that ask their client on every
// call, so a changed time zone or a newly enabled component is seen without building a new model.
SchedulesSettingsModel::Dependencies
SchedulesSettingsModel::Dependencies::live(const platform::DependencyValues& values,
                                           platform::SharedValues& sharedValues, platform::NotificationCenter& center,
                                           std::function<std::string()> locale) {
    const auto lists = values[blocklists];
    return {
        .daemon = values[daemonSchedules],
        .session = values[daemonSession],
        .notifications = values[userNotifications],
        .componentEnabled = [registrar = values[daemonRegistrar]] { return registrar.currentStatus().isInstalled(); },
        .lists = lists,
        .calendar = [calendar = values[scheduleCalendar]] { return calendar.calendar(); },
        .now = [time = values[timeSource]] { return time->wallClock(); },
        .locale = std::move(locale),
        .scheduleStore = values[app::scheduleStore],
        .sharedValues = sharedValues,
        .center = center,
        .log = values[appEnvironment].logger("schedules"),
    };
}

// The right to write, held by one write at a time and handed to the next waiting one when it ends.
class SchedulesSettingsModel::WriteTurn {
public:
    WriteTurn(SchedulesSettingsModel& model) : model_(&model), alive_(model.alive_) {}
    // The moved-from turn loses its model pointer, so only one of the two objects passes the turn
    // on. The move is needed because the turn travels inside an optional through `takeWriteTurn`.
    WriteTurn(WriteTurn&& other) noexcept : model_(std::exchange(other.model_, nullptr)), alive_(other.alive_) {}
    WriteTurn& operator=(WriteTurn&&) = delete;
    // Runs however the write's coroutine ends: accepted, refused, cancelled or thrown out of. The
    // expiry check comes before the model is touched, since a suspended write may be destroyed
    // after its model.
    ~WriteTurn() {
        if (model_ != nullptr && !alive_.expired()) model_->passWriteTurn();
    }

private:
    SchedulesSettingsModel* model_;
    std::weak_ptr<bool> alive_;
};

// The preference handles are built from `dependencies_`, not from the parameter, which has been
// moved from by then; `dependencies_` must therefore stay declared before them. `daemonSchema_`
// starts empty, which keeps writes shut until the first read.
SchedulesSettingsModel::SchedulesSettingsModel(Dependencies dependencies)
    : dependencies_(std::move(dependencies)), stored_(emptyScheduleSet()),
      notifiesBeforeSchedules_(dependencies_.sharedValues, app::notifiesBeforeSchedules),
      notifiesWhenSessionEnds_(dependencies_.sharedValues, app::notifiesWhenSessionEnds),
      notificationAskState_(dependencies_.sharedValues, notificationAskPreference) {}

std::optional<NotificationAsk> SchedulesSettingsModel::notificationAskState() const {
    const auto raw = notificationAskState_.get();
    if (!raw) return std::nullopt;
    return notificationAskNamed(*raw);
}

// With no write under way the turn is taken at once, with no suspension between testing and
// setting `writing_`. Otherwise the caller queues a one-shot and sleeps until `passWriteTurn`
// settles it. Callers must keep the returned object alive for the whole write, as dropping it lets
// the next one start.
boost::asio::awaitable<std::optional<SchedulesSettingsModel::WriteTurn>> SchedulesSettingsModel::takeWriteTurn() {
    if (writing_) {
        platform::OneShot<bool> turn;
        waitingWrites_.push_back(turn);
        bool cancelled = false;
        try {
            // Handed over with `writing_` still set, so that no write can slip in between.
            (void)co_await turn.wait();
        } catch (...) {
            if (!platform::isCancellation(std::current_exception())) throw;
            cancelled = true;
        }
        if (cancelled) co_return std::nullopt;
    }
    writing_ = true;
    co_return WriteTurn(*this);
}

// `writing_` is cleared only when nobody in the queue accepts. With waiters A (cancelled) and B,
// A's `settle` returns false, B's returns true, and the flag stays set on B's behalf.
void SchedulesSettingsModel::passWriteTurn() {
    while (!waitingWrites_.empty()) {
        auto next = std::move(waitingWrites_.front());
        waitingWrites_.pop_front();
        // A waiter that was cancelled meanwhile refuses the turn; the next one takes it.
        if (next.settle(true)) return;
    }
    writing_ = false;
}

boost::asio::awaitable<bool> SchedulesSettingsModel::load() {
    // Without the component the schema is cleared along with the set, so `canWrite` turns false
    // and the old schedules are no longer shown as current.
    if (!dependencies_.componentEnabled()) {
        needsInstall_.set(true);
        stored_.set(emptyScheduleSet());
        daemonSchema_.set(std::nullopt);
        loadError_.set(std::nullopt);
        unreadableReason_.set(std::nullopt);
        co_return false;
    }
    needsInstall_.set(false);
    isBusy_.set(true);
    // Remembers how many writes were adopted before the read was asked. If the count is 4 here and
    // a save lands during the await, it is 5 afterwards and the read's older set is dropped,
    // though the read itself still counts as successful.
    const auto writesBefore = writesAdopted_.value;
    const auto answer = co_await modelUnlessCancelled(dependencies_.daemon.schedules());
    if (!answer) {
        isBusy_.set(false);
        co_return false;
    }
    if (*answer) {
        if (writesAdopted_.value == writesBefore) adopt(**answer);
        loadError_.set(std::nullopt);
        unreadableReason_.set(std::nullopt);
        // An empty set can mean no schedules or a schedules file the daemon set aside, so the
        // health check has to tell them apart.
        if (stored().isEmpty()) co_await checkWhyEmpty();
    } else {
        loadError_.set(describe(answer->error()));
        unreadableReason_.set(std::nullopt);
    }
    isBusy_.set(false);
    // From the last adopted set also after a failed read.
    const bool relinked = co_await relinkToLists();
    co_await refreshWarnings();
    // A failed read still relinks from the set adopted earlier, but the load as a whole answers
    // false, as it does when the health check left an error.
    co_return relinked && !loadError().has_value();
}

// Runs without suspending, so no other operation on the main queue sees the new set beside the old
// schema or fetch time. The fetch time set here is what the rows and `refreshIfStale` measure
// against.
void SchedulesSettingsModel::adopt(ScheduleSet set) {
    dependencies_.scheduleStore->loaded(set);
    const auto schema = set.schemaVersion;
    stored_.set(std::move(set));
    fetchedAt_.set(dependencies_.now());
    daemonSchema_.set(schema);
    // Logged once per model, as `saidBehind_` is never reset. Schema 3 lacks only breaks; lower
    // ones lack several lists per schedule as well.
    if (schema <= 3 && !saidBehind_.value) {
        saidBehind_.value = true;
        const std::string waiting = schema == 3 ? "breaks" : "several lists per schedule and breaks";
        dependencies_.log.notice("the background component keeps schedules at schema " + std::to_string(schema) + "; " +
                                 waiting + " wait until it restarts");
    }
}

// A healthy answer stores the daemon's failure reason, or clears it when there is none. An
// unanswered check becomes a load error, which makes `load` answer false: the emptiness was not
// confirmed.
boost::asio::awaitable<void> SchedulesSettingsModel::checkWhyEmpty() {
    const auto health = co_await modelUnlessCancelled(dependencies_.session.healthCheck());
    if (!health) co_return;
    if (*health) unreadableReason_.set((*health)->scheduleFailure);
    else loadError_.set(std::string(healthUnanswered));
}

boost::asio::awaitable<bool> SchedulesSettingsModel::relinkToLists() {
    auto turn = co_await takeWriteTurn();
    if (!turn) co_return false;
    co_return co_await relinkHoldingTurn();
}

// Reads the stored set only now, with the turn held, so it builds on whatever the previous write
// adopted. Without a known schema it answers false; with no schedules or no stale copies it
// answers true and sends nothing.
boost::asio::awaitable<bool> SchedulesSettingsModel::relinkHoldingTurn() {
    if (needsInstall() || !daemonSchema()) co_return false;
    if (stored().isEmpty()) co_return true;
    const auto& current = dependencies_.lists->lists();
    const auto changes = ScheduleSync::relinked(stored().schedules, current);
    if (changes.empty()) co_return true;
    dependencies_.log.notice("re-sending " + std::to_string(changes.size()) + " schedule(s) after a list edit");
    co_return co_await send(ScheduleSync::merged(stored().schedules, changes));
}

// When the schema is unknown and no list was edited there is nothing to bring up to date, so it
// answers true without asking the daemon.
boost::asio::awaitable<bool> SchedulesSettingsModel::settingsClosed(bool afterEditingLists) {
    if (daemonSchema()) co_return co_await relinkToLists();
    if (afterEditingLists) co_return co_await load();
    co_return true;
}

// Stores the set the daemon returns, not the one sent, so changes the daemon made on its side show
// up here. On refusal only `saveError_` changes and the stored set stays.
boost::asio::awaitable<bool> SchedulesSettingsModel::send(std::vector<Schedule> schedules) {
    isBusy_.set(true);
    const auto answer = co_await modelUnlessCancelled(dependencies_.daemon.saveSchedules(std::move(schedules)));
    if (!answer) {
        isBusy_.set(false);
        co_return false;
    }
    if (!*answer) {
        saveError_.set(describe(answer->error()));
        isBusy_.set(false);
        co_return false;
    }
    adopt(**answer);
    // Tells reads still in flight that their answer is older than this set. No await stands
    // between the adoption and this step, so a read cannot slip in and overwrite the set.
    ++writesAdopted_.value;
    saveError_.set(std::nullopt);
    unreadableReason_.set(std::nullopt);
    co_await refreshWarnings();
    dependencies_.center.post(schedulesChanged);
    isBusy_.set(false);
    co_return true;
}

// Checks the draft before queueing, so an invalid one is answered without waiting for other
// writes.
boost::asio::awaitable<bool> SchedulesSettingsModel::save(ScheduleDraft draft) {
    if (auto message = editorMessage(draft)) {
        saveError_.set(std::move(message));
        co_return false;
    }
    auto turn = co_await takeWriteTurn();
    if (!turn) co_return false;
    // Checked again in turn: the write before may have changed what the draft can be.
    if (auto message = editorMessage(draft)) {
        saveError_.set(std::move(message));
        co_return false;
    }
    if (needsInstall() || !daemonSchema()) {
        saveError_.set(std::string(notReadYet));
        co_return false;
    }
    const auto schedule = draft.schedule(dependencies_.lists->lists());
    if (!schedule) co_return false;
    auto schedules = stored().schedules;
    // A known id is replaced in place and keeps its position; the count limit applies to new
    // schedules only, so a full list can still be edited.
    if (auto same = std::ranges::find(schedules, schedule->id, &Schedule::id); same != schedules.end()) {
        *same = *schedule;
    } else if (schedules.size() >= Schedule::maxCount) {
        saveError_.set("You already have " + std::to_string(Schedule::maxCount) + " schedules.");
        co_return false;
    } else {
        schedules.push_back(*schedule);
    }
    if (!co_await send(std::move(schedules))) co_return false;
    // Gives up the turn early, so the next queued write need not wait for the notification work
    // below.
    turn.reset();
    co_await refreshWarnings();
    if (notifiesBeforeSchedules() && notificationPermission() == NotificationPermission::notAsked) {
        // The test and the change happen under one lock because the preference is shared with
        // other models. A card already answered stays answered; other states become `afterSave`.
        notificationAskState_.withLock([](std::optional<std::string>& state) {
            if (state && notificationAskNamed(*state) == NotificationAsk::answered) return;
            state = std::string(rawValue(NotificationAsk::afterSave));
        });
    }
    co_return true;
}

// The kept list is copied from the stored set after the turn is taken, so a schedule added by the
// write before is not lost.
boost::asio::awaitable<bool> SchedulesSettingsModel::remove(Uuid id) {
    auto turn = co_await takeWriteTurn();
    if (!turn || needsInstall() || !daemonSchema()) co_return false;
    std::vector<Schedule> kept;
    std::ranges::copy_if(stored().schedules, std::back_inserter(kept), [&](const Schedule& s) { return s.id != id; });
    co_return co_await send(std::move(kept));
}

boost::asio::awaitable<bool> SchedulesSettingsModel::setEnabled(bool isEnabled, Uuid id) {
    auto turn = co_await takeWriteTurn();
    if (!turn || needsInstall() || !daemonSchema()) co_return false;
    auto schedules = stored().schedules;
    auto found = std::ranges::find(schedules, id, &Schedule::id);
    if (found == schedules.end()) co_return false;
    found->isEnabled = isEnabled;
    co_return co_await send(std::move(schedules));
}

// The permission is read even while the schema is unknown. After that, an unknown schema leaves
// pending warnings alone, while a switched-off preference sends an empty plan, which replaces
// whatever was pending.
boost::asio::awaitable<void> SchedulesSettingsModel::refreshWarnings() {
    co_await readPermission();
    if (!daemonSchema()) co_return;
    auto plan = notifiesBeforeSchedules() ? ScheduleNotificationPlan::notifications(stored().schedules)
                                          : std::vector<PlannedNotification>{};
    co_await dependencies_.notifications.replacePending(std::move(plan));
}

boost::asio::awaitable<void> SchedulesSettingsModel::readPermission() {
    const auto permission = co_await dependencies_.notifications.permission();
    notificationPermission_.set(permission);
    warningsUnavailable_.set(permission != NotificationPermission::allowed);
}

bool SchedulesSettingsModel::canSave(const ScheduleDraft& draft) const {
    return !needsInstall() && daemonSchema() && !isBusy() && !editorMessage(draft);
}

// The list checks run on the lists that still exist, not on the ids in the draft. With three ids
// of which one was deleted, two lists are checked and the draft can pass; the "deleted" message
// appears only when none is left. A draft with no ids relies on its own validation above.
std::optional<std::string> SchedulesSettingsModel::editorMessage(const ScheduleDraft& draft) const {
    if (auto message = draft.validationMessage()) return message;
    std::vector<Blocklist> resolved;
    if (!draft.blocklistIDs.empty()) {
        const std::vector<Uuid> ids(draft.blocklistIDs.begin(), draft.blocklistIDs.end());
        resolved = Blocklist::resolve(ids, dependencies_.lists->lists());
        if (resolved.empty()) return "The lists this schedule blocked have been deleted \u2014 pick at least one.";
        if (auto problem = Blocklist::problem(resolved)) return problem;
    }
    // An unknown schema raises no message here; `canSave` and `save` refuse that case themselves.
    // Breaks that do not fit the length are no obstacle.
    const auto& schema = daemonSchema();
    if (resolved.size() > 1 && schema && *schema < ScheduleSet::severalListsSince)
        return "Restart your Mac to finish updating Mirelund. Until then a schedule can block one list.";
    if (draft.breaks && draft.breaks->fits(draft.duration) && schema && *schema < ScheduleSet::breaksSince)
        return "Restart your Mac to finish updating Mirelund. Until then a schedule can't have breaks.";
    return std::nullopt;
}

BreakPickerState SchedulesSettingsModel::breakPicker(const ScheduleDraft& draft) const {
    const BreakChoice choice{draft.breaks, draft.duration};
    BreakPickerState state{choice.chips(), choice.caption(), true};
    const auto& schema = daemonSchema();
    if (!schema || *schema >= ScheduleSet::breaksSince) return state;
    // Only the chip without a pattern, "No breaks", stays enabled, so a draft that already has
    // breaks can still drop them.
    for (auto& chip : state.chips) chip.isEnabled = !chip.pattern;
    // With fitting breaks the editor's message already says why they cannot be kept.
    if (draft.breaks && draft.breaks->fits(draft.duration)) state.caption.reset();
    else
        state.caption = BreakChoice::Problem{
            "Restart your Mac to finish updating Mirelund. Until then a schedule can't have breaks."};
    return state;
}

std::vector<Blocklist> SchedulesSettingsModel::lists(const Schedule& schedule) const {
    std::vector<Uuid> ids;
    for (const auto& ref : schedule.blocklists) ids.push_back(ref.id);
    return Blocklist::resolve(ids, dependencies_.lists->lists());
}

// Compares the references of the stored schedule, not those of the draft, with the current lists,
// so the answer stays the same while the user changes the selection in the editor.
std::vector<BlocklistRef> SchedulesSettingsModel::deletedLists(const ScheduleDraft& draft) const {
    if (!draft.id) return {};
    const auto& schedules = stored().schedules;
    const auto found = std::ranges::find(schedules, *draft.id, &Schedule::id);
    if (found == schedules.end()) return {};
    const auto& current = dependencies_.lists->lists();
    std::vector<BlocklistRef> deleted;
    for (const auto& ref : found->blocklists)
        if (std::ranges::none_of(current, [&](const Blocklist& list) { return list.id == ref.id; }))
            deleted.push_back(ref);
    return deleted;
}

} // namespace mirelund::app
