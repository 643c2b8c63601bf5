/*
 * Carries a widget press from its link or intent to a session start. `open` uses up the wake
 * record and passes the arm identifier to the press client, while `start` takes the armed record
 * and asks the intent session client. Both write the reduced record back before going on, so the
 * order of read, write and start must stay. `noticeAfter` turns the result into a sentence or
 * nothing, which `start` leaves in the record before it has the snapshot written.
 */
#include "AppFeature/Widget/WidgetStarter.h"

#include "AppFeature/Intents/IntentSessionClient.h"
#include "AppFeature/Window/AppOpenRequests.h"
#include "AppFeature/Widget/WidgetClient.h"
#include "AppFeature/Widget/WidgetSnapshots.h"
#include "DaemonClient/TimeSourceKey.h"
#include "WidgetFeature/WidgetLink.h"
#include "WidgetFeature/WidgetPressClient.h"
#include "WidgetFeature/WidgetPressFlow.h"

#include <boost/asio/this_coro.hpp>

namespace mirelund::app::WidgetStarter {

namespace {

[[nodiscard]] Date currentDate(const platform::DependencyValues& values) { return values[timeSource]->wallClock(); }

// The notice of a start that did not happen, or none.
boost::asio::awaitable<std::optional<std::string>> noticeAfter(const platform::DependencyValues& values,
                                                               const WidgetPress::Armed& armed) {
    const auto client = values[intentSession];
    std::optional<std::string> notice;
    // A catch block cannot contain `co_await`, so the failure is only noted there and the session
    // is read after it.
    bool unexplained = false;
    try {
        // Passed along so that the client can compute the digest over the lists as they are now
        // and compare it with the one in the armed choice.
        const IntentStart::ChoiceDigest digest = WidgetSnapshots::digest;
        auto starting = client.start(armed, currentDate(values) + widget::WidgetPressFlow::startLength, digest);
        auto started = co_await std::move(starting);
        // A refusal brings its own sentence and needs no second look at the session.
        if (!started) notice = started.error().sentence;
    } catch (...) {
        // A start cut short (the command that asked for it gone) may still have reached the daemon, so it is
        // judged as any other failure. At the process's end this never runs: the main queue has stopped.
        unexplained = true;
    }
    if (unexplained) {
        // After a cancelled start, the next `co_await` in this coroutine would throw at once. The
        // reset lets the read below, and the writes in `start`, still run.
        co_await boost::asio::this_coro::reset_cancellation_state();
        auto reading = client.readSession();
        const auto read = co_await std::move(reading);
        // Only a running session counts as proof that the start went through; any other reading
        // leaves the unconfirmed sentence.
        if (read.kind != SessionRead::Kind::running) notice = std::string(unconfirmedSentence);
    }
    co_return notice;
}

} // namespace

boost::asio::awaitable<void> open(platform::DependencyValues values, std::string url) {
    const auto link = widget::WidgetLink::read(url);
    if (!link) co_return;
    // A widget link of any other kind only opens the window and touches no record.
    const auto* start = std::get_if<widget::WidgetLink::Start>(&link->link);
    if (!start) {
        openWindow(values);
        co_return;
    }
    const auto press = values[widget::widgetPress];
    const auto store = press.store();
    if (!store) co_return;
    const auto stored = widget::readToRewrite(press.log, store->readPress());
    if (!stored) co_return;
    const auto used = widget::WidgetPressFlow::useWake(*stored, start->token, start->armID, currentDate(values));
    // The wake record must be gone from the store before the start goes on, so opening the same
    // link again finds nothing to use.
    if (!used || !store->write(*used)) co_return;
    (void)co_await press.start(start->armID);
}

boost::asio::awaitable<std::optional<std::string>> start(platform::DependencyValues values, Uuid armID) {
    const auto press = values[widget::widgetPress];
    press.log.notice("widget start ran in the app");
    const auto store = press.store();
    if (!store) co_return std::nullopt;
    const auto stored = widget::readToRewrite(press.log, store->readPress());
    if (!stored) co_return std::nullopt;
    const auto taken = widget::WidgetPressFlow::take(*stored, armID, currentDate(values));
    // The armed record is written away before the daemon is asked, so a second call with the same
    // `armID` finds nothing to take.
    if (!taken || !store->write(taken->press)) co_return std::nullopt;
    if (const auto notice = co_await noticeAfter(values, taken->armed)) {
        // The start may have taken seconds, in which the record can have changed. The notice goes
        // onto a new reading, since writing `stored` back would undo such a change and restore the
        // armed press.
        if (const auto now = widget::readToRewrite(press.log, store->readPress())) {
            (void)store->write(widget::WidgetPressFlow::notice(*notice, *now, currentDate(values)));
        }
    }
    // Runs after success and failure alike, and after the notice is stored. The early returns
    // above skip it.
    co_await values[widgetClient].writeNow();
    co_return std::nullopt;
}

void openWindow(const platform::DependencyValues& values) { values[appOpenRequests]->send(); }

} // namespace mirelund::app::WidgetStarter
