/*
 * Merges readings, workspace events and the cover's OK into one input stream and turns each input
 * into effects. `run` drains the stream, `handle` turns an input into reducer events, `apply` asks
 * `reduce` for the effects, and `perform` carries them out through the clients. A reading also
 * decides whether the workspace is watched at all, and afterwards the words on a visible cover are
 * made again. The reducer state, the last block, the shown words and the icons are dropped
 * together when a watching period ends.
 */
#include "AppFeature/BlockedApps/BlockedAppsModel.h"

#include "DaemonClient/AppEnvironment.h"
#include "DaemonClient/TimeSourceKey.h"
#include "MirelundCore/Text/Collation.h"

#include <boost/system/system_error.hpp>

#include <cstdlib>

#include <limits>

namespace mirelund::app {
namespace {

using namespace BlockedApps;

// The input stream has no limit because events pile up while an effect is awaited, and a dropped
// one would leave the reducer's state out of step with the workspace.
constexpr auto kUnbounded = std::numeric_limits<std::size_t>::max();

boost::asio::awaitable<void> forwardReadings(platform::AsyncStream<BlockReading> readings,
                                             platform::StreamFeed<BlockedAppsModel::Input> input) {
    while (auto reading = co_await readings.next()) input.yield(std::move(*reading));
    // Finishing the input is what ends the loop in `run` once the readings are over.
    // `forwardEvents` must not do the same, since `run` goes on after a watching period ends.
    input.finish();
}

boost::asio::awaitable<void> forwardEvents(platform::AsyncStream<Event> events,
                                           platform::StreamFeed<BlockedAppsModel::Input> input) {
    while (auto event = co_await events.next()) input.yield(std::move(*event));
}

} // namespace

BlockedAppsModel::BlockedAppsModel(Dependencies dependencies)
    : dependencies_(std::move(dependencies)), reading_{std::nullopt, SessionLists::none(), std::nullopt, std::nullopt} {
}

std::shared_ptr<BlockedAppsModel> BlockedAppsModel::fromRegistry(const platform::DependencyValues& values) {
    return std::make_shared<BlockedAppsModel>(Dependencies{
        .source = values[blockedApps],
        .frontApp = values[frontApp],
        .screenWindow = values[screenWindow],
        .exit = values[blockedAppExit],
        .keeperAgent = values[keeperAgent],
        .date = [time = values[timeSource]] { return time->wallClock(); },
        .locale = collationLocale(std::getenv("LC_ALL"), std::getenv("LC_TIME"), std::getenv("LANG")),
        .calendar = Calendar::current(),
        .main = values.main(),
        .log = values[appEnvironment].logger("blockedApps"),
    });
}

boost::asio::awaitable<void> BlockedAppsModel::run() {
    mainQueueOnly_.check();
    // Keeps the model alive across every suspension, even if its owner lets go.
    auto self = shared_from_this();
    dependencies_.keeperAgent.register_();
    state_ = State::initial(dependencies_.frontApp.ownPID());
    auto [inputs, feed] = platform::makeStream<Input>(kUnbounded);
    input_ = feed;
    platform::TaskGroup children(dependencies_.main, dependencies_.log);
    children.spawn("block readings", forwardReadings(dependencies_.source.readings(), feed));
    try {
        while (auto input = co_await inputs.next()) co_await handle(*input);
    } catch (const boost::system::system_error&) {
        // Cancelled: the covers still come down below.
    }
    // Both ways out of the loop, finished readings and cancellation, come through here. Nothing
    // below awaits, so a cancelled task can still complete it.
    stopWatching();
    children.cancel();
    dependencies_.screenWindow.tearDown();
    input_.reset();
}

boost::asio::awaitable<void> BlockedAppsModel::handle(const Input& input) {
    if (const auto* reading = std::get_if<BlockReading>(&input)) {
        reading_ = *reading;
        const bool blocksApps = reading_.session && !reading_.session->apps.empty();
        if (blocksApps && !watching_) {
            // `startWatching` asks for the event stream before the list is taken, so an app that
            // launches in between still arrives as an event.
            startWatching();
            const Event listed = dependencies_.frontApp.list();
            co_await apply(listed);
        }
        // Comes after the listing, so the reducer knows the running apps when it gets the rules,
        // and before the reset below, so the effects of a block's end are carried out while the
        // state still describes the cover.
        co_await blockChanged(reading_);
        if (!blocksApps && watching_) {
            stopWatching();
            dependencies_.screenWindow.tearDown();
            state_ = State::initial(state_.ownPID);
            // With no block remembered, the next reading is handed to the reducer even if it
            // equals the last one.
            block_.reset();
            shown_.reset();
            icons_.clear();
        }
        refreshWords();
        const Event tick = Events::Tick{};
        co_await apply(tick);
    } else if (const auto* event = std::get_if<Event>(&input)) {
        // The system may give a finished process's pid to another app, which must not inherit this
        // icon.
        if (const auto* quit = std::get_if<Events::Quit>(event)) icons_.erase(quit->pid);
        co_await apply(*event);
    } else {
        const Event ok = Events::Ok{};
        co_await apply(ok);
    }
}

void BlockedAppsModel::startWatching() {
    watching_ = std::make_unique<platform::TaskGroup>(dependencies_.main, dependencies_.log);
    dependencies_.screenWindow.prepare();
    // Needs `input_`, which `run` sets before it handles the first input.
    watching_->spawn("workspace events", forwardEvents(dependencies_.frontApp.events(), *input_));
}

void BlockedAppsModel::stopWatching() {
    // Cancelling the forwarding ends its event stream, and with it the watch of the workspace.
    if (watching_) watching_->cancel();
    watching_.reset();
}

// Reduces a reading to its rules and whether the phase blocks, and applies an event only when that
// pair changed. If consumed time grows within one working phase, the pair stays equal and nothing
// is sent; when a break begins, the second part turns false and the reducer is told. No session
// counts as no rules and not blocking.
boost::asio::awaitable<void> BlockedAppsModel::blockChanged(const BlockReading& reading) {
    Block block{{}, false};
    if (reading.session) {
        block.first = reading.session->apps;
        block.second = !reading.session->phase(reading.consumed.value_or(reading.session->consumed)).isOnBreak();
    }
    if (block_ == block) co_return;
    block_ = block;
    const Event changed = Events::BlockChanged{block.first, block.second};
    co_await apply(changed);
}

// The effects are a local list because `perform` may come back here with a failed hide. That
// nested event changes the state and has its own effects carried out before the rest of this list.
boost::asio::awaitable<void> BlockedAppsModel::apply(const Event& event) {
    const auto effects = reduce(state_, event);
    for (const auto& effect : effects) co_await perform(effect);
}

boost::asio::awaitable<void> BlockedAppsModel::perform(const Effect& effect) {
    if (const auto* cover = std::get_if<Effects::Cover>(&effect)) {
        shown_ = words(cover->app);
        // The callback only queues the OK, so it is handled after the inputs already waiting and
        // never in the middle of an effect.
        dependencies_.screenWindow.show(*shown_, [input = input_](BlockedAppScreen::ViewAction) {
            if (input) input->yield(Ok{});
        });
    } else if (const auto* hide = std::get_if<Effects::Hide>(&effect)) {
        // The results are ignored here: unlike a dismissal, a failed hide of these apps sends no
        // event back.
        for (const auto pid : hide->pids) (void)co_await dependencies_.frontApp.hide(pid);
    } else if (const auto* dismiss = std::get_if<Effects::Dismiss>(&effect)) {
        // Cleared before the dismissal, because a failed hide may cover the app again and that
        // sets new words, which a later reset would wipe out.
        shown_.reset();
        const bool hidden = co_await dependencies_.exit.dismiss(dismiss->hide, dismiss->activate);
        if (!hidden) {
            const Event failed = Events::HideFailed{dismiss->hide};
            co_await apply(failed);
        }
    } else if (std::holds_alternative<Effects::Uncover>(effect)) {
        shown_.reset();
        dependencies_.screenWindow.close();
    } else {
        dependencies_.screenWindow.holdKey();
    }
}

// Remakes the covered app's words from the latest reading and the current time. Without a cover,
// or when the app is no longer in the state, it leaves things alone, and equal words cause no
// window update.
void BlockedAppsModel::refreshWords() {
    if (!shown_ || !state_.screen.isUp()) return;
    const auto app = state_.apps.find(*state_.screen.over);
    if (app == state_.apps.end()) return;
    auto worded = words(app->second);
    if (worded == *shown_) return;
    shown_ = worded;
    dependencies_.screenWindow.update(std::move(worded));
}

BlockedAppScreen::ViewState BlockedAppsModel::words(const RunningApp& app) {
    // Looked up once per process, found or not: the words are made again at every reading.
    auto kept = icons_.find(app.pid);
    if (kept == icons_.end()) {
        // An app without a signing identifier is recorded as having no icon without asking the
        // source.
        kept = icons_.emplace(app.pid, app.signingID ? dependencies_.source.icon(*app.signingID) : std::nullopt).first;
    }
    return BlockedAppScreen::words(app.name, kept->second, reading_, dependencies_.date(), dependencies_.locale,
                                   dependencies_.calendar);
}

} // namespace mirelund::app
