/*
 * Checks how requests to open the window travel from the application delegate to whoever listens,
 * and what the delegate does at launch, reopen, quit and on links. The first fixture drives
 * AppOpenRequests alone: a request goes to the current listener's stream, or is held for the next
 * listener when none can take it. The second runs the delegate over clients that log their calls
 * into one list, so the order of calls is checked along with their number. Time is virtual in
 * both, and tasks move on only when the test runs or advances the clock.
 */
#include "AppFeature/Window/AppOpenRequests.h"
#include "AppFeature/Shell/MirelundAppDelegate.h"
#include "Platform/Testing/TaskProbe.h"
#include "Platform/Testing/TestRegistry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace mirelund::app {
namespace {

using namespace std::chrono_literals;
using platform::DependencyContext;
using platform::testing::TaskProbe;
using Lines = std::vector<std::string>;
using RequestStream = platform::AsyncStream<AppOpenRequests::Request>;

// What one listener took from its stream, and whether the stream ended.
struct HeardRequests {
    int requests = 0;
    bool ended = false;
};

// Both parameters are held by the coroutine itself, so the stream and the counts live as long as
// the listening does, even if the caller drops its own pointer. The loop leaves only when the
// stream ends, which makes ended proof that a newer listener took over or the sender finished.
boost::asio::awaitable<void> listeningForRequests(RequestStream stream, std::shared_ptr<HeardRequests> heard) {
    // The value is named: GCC 12 miscompiles a bare co_await as a loop's condition.
    while (auto request = co_await stream.next()) ++heard->requests;
    heard->ended = true;
}

class OpenRequests : public ::testing::Test {
public:
    // A listener that takes each request as it comes.
    std::shared_ptr<HeardRequests> listen() {
        auto heard = std::make_shared<HeardRequests>();
        listeners.push_back(
            std::make_unique<TaskProbe<void>>(registry.main, listeningForRequests(requests.requests(), heard)));
        // Brings the listener to its first wait, after taking whatever was held for it. Callers
        // can therefore check the counts as soon as listen returns.
        registry.clock.runReady();
        return heard;
    }

    platform::testing::TestRegistry registry;
    AppOpenRequests requests;
    // Declared last so that it is destroyed first: the probes go before the requests they read and
    // the queue they run on.
    std::vector<std::unique_ptr<TaskProbe<void>>> listeners;
};

// Requests without a listener do not queue up. Three sends leave one held request, the first
// listener takes it, and the second finds 0.
TEST_F(OpenRequests, RequestsThatFindNoListenerReachTheNextOneAsOne) {
    EXPECT_FALSE(requests.wasAsked());
    requests.send();
    requests.send();
    requests.send();
    EXPECT_TRUE(requests.wasAsked());

    const auto heard = listen();
    EXPECT_EQ(heard->requests, 1);
    const auto next = listen();
    EXPECT_EQ(next->requests, 0) << "the held request was delivered once";
}

TEST_F(OpenRequests, ANewListenerEndsTheOneBeforeAndTakesEveryLaterRequest) {
    const auto first = listen();
    const auto second = listen();
    EXPECT_TRUE(first->ended);

    // The second listener is already waiting in next(), which is why two sends in a row both
    // arrive. A stream nobody has read from keeps only the newest one, as the next test shows.
    requests.send();
    requests.send();
    registry.clock.runReady();
    EXPECT_EQ(first->requests, 0);
    EXPECT_EQ(second->requests, 2);
    EXPECT_FALSE(second->ended);
}

TEST_F(OpenRequests, ARequestThatPushesAnUnreadOneOutOfABusyListenerIsAlsoHeld) {
    // The listener has its stream but has not taken anything from it yet.
    auto busy = requests.requests();
    // The stream has room for this one request, so it counts as delivered although nobody has read
    // it yet, and the listener that follows gets nothing.
    requests.send();
    const auto unread = listen();
    EXPECT_EQ(unread->requests, 0) << "a request the busy stream kept whole is not held as well";

    // Asking for a stream again ends the one that unread was reading. Of the two sends that
    // follow, the first fills the new stream's single place and the second pushes it out. The
    // request pushed out is then held, so the restarted listener hears 1.
    busy = requests.requests();
    requests.send();
    requests.send();
    const auto restarted = listen();
    EXPECT_EQ(restarted->requests, 1) << "the second request found the busy stream full";

    // The restarted listener has ended the busy stream, but an ended stream still hands out what
    // it had kept. Draining it gives one request and then the end.
    auto heard = std::make_shared<HeardRequests>();
    TaskProbe<void> drained(registry.main, listeningForRequests(std::move(busy), heard));
    registry.clock.runReady();
    EXPECT_EQ(heard->requests, 1) << "the busy stream kept the newest of the two";
    EXPECT_TRUE(heard->ended);
}

TEST_F(OpenRequests, ARequestAfterTheListenerWentAwayIsHeldForTheNextOne) {
    (void)requests.requests(); // its reader is gone at once
    // The stream was a temporary and is already destroyed, so this send must notice that its
    // reader is gone and hold the request, not put it in a stream nobody can read.
    requests.send();
    EXPECT_EQ(listen()->requests, 1);
}

// A delegate over recording clients, on the test registry's virtual main queue.
class AppDelegate : public ::testing::Test {
public:
    AppDelegate() {
        auto app = ApplicationClient::preview();
        app.settleInMenuBar = [this] { calls.emplace_back("settleInMenuBar"); };
        // Replaces the plain test values the member started with. Tests add their own overrides on
        // top through with, and a later override of the same key wins, as the launch cases rely
        // on.
        values = registry.values(DependencyContext::test)
                     .with(appOpenRequests, requests)
                     .with(application, std::move(app))
                     .with(launch, recordingLaunch(LaunchEvent::none()))
                     .with(widgetStarterOpen, [this](std::string url) { return openingLink(this, std::move(url)); });
    }

    [[nodiscard]] LaunchClient recordingLaunch(LaunchEvent didFinish, LaunchEvent willFinish = LaunchEvent::none(),
                                               bool hidden = false, bool update = false, bool kept = false) {
        return {
            [this, willFinish, didFinish](LaunchStage stage) {
                calls.push_back("event " + std::string(stageName(stage)));
                // The two launch stages can report different events, which lets a case show the
                // plain open at the first stage only.
                return stage == LaunchStage::willFinishLaunching ? willFinish : didFinish;
            },
            [this, hidden] { return recorded("isHidden", hidden); },
            [this, update] { return recorded("takeUpdateRelaunch", update); },
            [this, kept] { return recorded("isKept", kept); },
        };
    }

    bool recorded(const char* call, bool answer) {
        calls.emplace_back(call);
        return answer;
    }

    // A link that takes the widget starter 5 s.
    static boost::asio::awaitable<void> openingLink(AppDelegate* test, std::string url) {
        test->calls.push_back("open " + url);
        // The url was passed by value, so the coroutine owns it and can still log it after the
        // sleep.
        co_await test->registry.main.sleep(5s);
        test->calls.push_back("opened " + url);
    }

    platform::testing::TestRegistry registry;
    std::shared_ptr<AppOpenRequests> requests = std::make_shared<AppOpenRequests>();
    // The initialiser uses registry, so this member has to stay declared after it.
    platform::DependencyValues values = registry.values(DependencyContext::test);
    Lines calls;
};

TEST_F(AppDelegate, APlainOpenAsksForTheWindowAndEveryOtherLaunchSettlesWithTheUpdateMarkTaken) {
    constexpr auto plain = LaunchEvent::openApplication(LaunchEvent::AsLoginItem::no);
    constexpr auto loginItem = LaunchEvent::openApplication(LaunchEvent::AsLoginItem::yes);
    // The full log is expected in every case. Even when isHidden has already ruled the window out,
    // takeUpdateRelaunch must still be asked, or the mark would stay behind and count against a
    // later launch.
    const Lines asked = {"event willFinishLaunching", "event didFinishLaunching", "isHidden", "takeUpdateRelaunch",
                         "isKept"};
    const struct {
        const char* name;
        LaunchEvent willFinish, didFinish;
        bool hidden, update, kept;
        bool asksForWindow;
    } cases[] = {
        {"a plain open", plain, plain, false, false, false, true},
        {"a plain open seen only at the first stage", plain, LaunchEvent::none(), false, false, false, true},
        {"the login item", loginItem, loginItem, false, false, false, false},
        {"hidden", plain, plain, true, false, false, false},
        {"the relaunch after an update", plain, plain, false, true, false, false},
        {"the keeper's launch", plain, plain, false, false, true, false},
        {"everything at once", plain, plain, true, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        // A new object for each case, since wasAsked would otherwise still be true from the case
        // before.
        requests = std::make_shared<AppOpenRequests>();
        MirelundAppDelegate delegate(
            values.with(appOpenRequests, requests)
                .with(launch, recordingLaunch(c.didFinish, c.willFinish, c.hidden, c.update, c.kept)));
        // The delegate must remember this stage's event: when the second stage reports none, a
        // plain open seen here still asks for the window.
        delegate.applicationWillFinishLaunching();
        delegate.applicationDidFinishLaunching();

        auto expected = asked;
        if (!c.asksForWindow) expected.emplace_back("settleInMenuBar");
        EXPECT_EQ(calls, expected) << "each fact asked once, in order, whatever the others said";
        EXPECT_EQ(requests->wasAsked(), c.asksForWindow);
    }
}

TEST_F(AppDelegate, AReopenAlwaysAsksForTheWindow) {
    MirelundAppDelegate delegate(values);
    auto heard = std::make_shared<HeardRequests>();
    TaskProbe<void> listener(registry.main, listeningForRequests(requests->requests(), heard));

    // False tells AppKit that the reopen has been dealt with, so it does not add its default
    // window handling.
    EXPECT_FALSE(delegate.applicationShouldHandleReopen());
    registry.clock.runReady();
    EXPECT_FALSE(delegate.applicationShouldHandleReopen());
    registry.clock.runReady();
    EXPECT_EQ(heard->requests, 2);
    EXPECT_FALSE(delegate.applicationShouldTerminateAfterLastWindowClosed());
}

TEST_F(AppDelegate, AQuitWaitsOnlyForUnsentListEdits) {
    bool hasEdits = false;
    // The wait is passed in as a function so that the quit's time limit runs on the virtual clock.
    const auto edits =
        std::make_shared<ListEditsAtQuit>([this](platform::Duration length) { return registry.main.sleep(length); });
    edits->setWindow(ListEditsAtQuit::Window{
        [&] { return hasEdits; },
        [this]() -> boost::asio::awaitable<void> {
            // The inner lambda captures nothing and takes the fixture as a parameter. Captures
            // live in the lambda object, and this temporary is gone once the return statement
            // ends, while the coroutine still has a 5 s sleep to come back from. A parameter is
            // kept in the coroutine itself.
            return [](AppDelegate* test) -> boost::asio::awaitable<void> {
                test->calls.emplace_back("send edits");
                co_await test->registry.main.sleep(5s);
                test->calls.emplace_back("sent");
            }(this);
        },
    });
    int answered = 0;
    const auto terminate = [&] { ++answered; };

    MirelundAppDelegate unedited(values.with(listEditsAtQuit, edits));
    unedited.applicationShouldTerminate(terminate);
    EXPECT_EQ(answered, 1) << "answered within the call";
    EXPECT_EQ(calls, Lines{});

    hasEdits = true;
    MirelundAppDelegate edited(values.with(listEditsAtQuit, edits));
    edited.applicationShouldTerminate(terminate);
    EXPECT_EQ(answered, 1);
    // The limit is 2000 ms and the sending takes 5 s. At 1999 ms the quit is still unanswered, and
    // one more millisecond answers it although "sent" has not been logged.
    registry.clock.advance(1999ms);
    EXPECT_EQ(calls, Lines{"send edits"});
    EXPECT_EQ(answered, 1);
    registry.clock.advance(1ms);
    EXPECT_EQ(answered, 2) << "a sending that hangs holds the quit no longer than the bound";

    // These values carry no override for the edits. The default must answer at once and report no
    // issue, which the last check confirms.
    MirelundAppDelegate windowless(values);
    windowless.applicationShouldTerminate(terminate);
    EXPECT_EQ(answered, 3) << "without an editing window nothing holds the quit";
    EXPECT_EQ(registry.issues(), Lines{});
}

TEST_F(AppDelegate, EachLinkGoesToTheWidgetStarterInATaskOfItsOwnInOrder) {
    MirelundAppDelegate delegate(values);
    // An empty list of links must start nothing; the log below begins with the links of the second
    // call.
    delegate.applicationOpenURLs({});
    delegate.applicationOpenURLs({"mirelund:start", "mirelund:now"});
    registry.clock.runReady();
    EXPECT_EQ(calls, (Lines{"open mirelund:start", "open mirelund:now"})) << "the second does not wait for the first";
    // Both links began their 5 s at the same virtual moment, so one advance finishes both, in the
    // order they started. Links opened one after the other would need 10 s.
    registry.clock.advance(5s);
    EXPECT_EQ(calls,
              (Lines{"open mirelund:start", "open mirelund:now", "opened mirelund:start", "opened mirelund:now"}));

    // Without an override for the starter, each link reports its own issue. Two issues for two
    // links also show that the delegate passes on the https link and leaves the judging of links
    // to the starter.
    MirelundAppDelegate unbuilt(registry.values(DependencyContext::test).with(appOpenRequests, requests));
    unbuilt.applicationOpenURLs({"mirelund:now", "https://example.com"});
    registry.clock.runReady();
    EXPECT_EQ(registry.issues(), (Lines{"Unimplemented: 'WidgetStarter.open'", "Unimplemented: 'WidgetStarter.open'"}));
}

} // namespace
} // namespace mirelund::app
