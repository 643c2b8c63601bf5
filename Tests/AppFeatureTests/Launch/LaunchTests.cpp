/*
 * Checks how a launch is turned into decisions: whether the window opens, whether focus is taken
 * and handed back, and what the launch log says. The first tests feed hand-built facts straight
 * into AppLaunch, LaunchSettling and LaunchLog through tables of named rows. The later ones build
 * a LiveLaunch, which puts a live LaunchClient over a temporary folder, a recording host and a
 * capturing log sink, then ask the client for events and marks and look at the sink or the
 * preferences file. The launch events declared at the top are shared by both halves.
 */
#include "AppFeature/Launch/AppLaunch.h"
#include "AppFeature/Launch/LaunchClient.h"
#include "AppFeature/Launch/LaunchLog.h"
#include "DaemonClient/LaunchSettling.h"
#include "Platform/Preferences/PreferencesFile.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/RecordingAppHost.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirelund::app {
namespace {

namespace fs = std::filesystem;
using platform::ActivationPolicy;
using platform::LogLevel;
using platform::LogRecord;
using platform::testing::CaptureLogSink;
using platform::testing::RecordingAppHost;
using platform::testing::TempRoot;
using Arguments = std::vector<std::string>;

// In the log these four appear as oapp with property none, oapp with property lgit, event none,
// and GURL. A login-item launch is thus the same open event as a plain one, told apart only by its
// property.
constexpr auto kPlainLaunch = LaunchEvent::openApplication(LaunchEvent::AsLoginItem::no);
constexpr auto kLoginItemLaunch = LaunchEvent::openApplication(LaunchEvent::AsLoginItem::yes);
constexpr auto kNoLaunchEvent = LaunchEvent::none();
constexpr auto kLinkLaunch = LaunchEvent::other();

// The window opens when at least one recorded stage is a plain open, no stage carries the
// login-item mark and none of the three flags is set. One mark outweighs a plain open at the other
// stage, whereas a link or a missing event beside a plain open does no harm.
TEST(AppLaunch, OnlyAPlainOpenThatNothingHoldsBackOpensTheWindow) {
    const struct {
        const char* name;
        // Filled by position: the events by stage, then the hidden, update-relaunch and kept
        // flags. The last three rows set one flag each over a plain open, which shows that each
        // flag holds the window back by itself.
        AppLaunch launch;
        bool opensWindow;
    } cases[] = {
        {"plain open at both stages", {{kPlainLaunch, kPlainLaunch}}, true},
        {"plain open, then no event", {{kPlainLaunch, kNoLaunchEvent}}, true},
        {"a link, then a plain open", {{kLinkLaunch, kPlainLaunch}}, true},
        {"the login-item mark at the other stage wins", {{kPlainLaunch, kLoginItemLaunch}}, false},
        {"login item alone", {{kLoginItemLaunch, kLoginItemLaunch}}, false},
        {"no event at either stage", {{kNoLaunchEvent, kNoLaunchEvent}}, false},
        {"links only", {{kLinkLaunch, kLinkLaunch}}, false},
        {"no stage recorded", {{}}, false},
        {"hidden", {{kPlainLaunch}, true, false, false}, false},
        {"update relaunch", {{kPlainLaunch}, false, true, false}, false},
        {"kept by the keeper", {{kPlainLaunch}, false, false, true}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.launch.opensWindow(), c.opensWindow);
    }
}

TEST(LaunchSettling, ActivatesOnlyAProhibitedInactiveLaunchAndHandsBackOnlyWhatNothingClaimed) {
    EXPECT_TRUE(LaunchSettling::activates(true, false));
    EXPECT_FALSE(LaunchSettling::activates(true, true)) << "already active";
    EXPECT_FALSE(LaunchSettling::activates(false, false)) << "was not prohibited";

    // Focus goes back only when the app is active, shows no window and was not asked to open. Each
    // of the last three rows changes one of these against the first row, and one change is enough
    // to keep the focus.
    const struct {
        const char* name;
        bool isActive, hasWindow, wasAskedToOpen, handsBack;
    } cases[] = {
        {"nothing claimed the focus", true, false, false, true},
        {"a window of ours shows", true, true, false, false},
        {"the app window was asked for", true, false, true, false},
        {"no longer active", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LaunchSettling::handsFocusBack(c.isActive, c.hasWindow, c.wasAskedToOpen), c.handsBack);
    }
}

// The fields have a fixed order, and sender prints two words, the process number and its name. A
// number whose name is unknown prints as "4242 ?", while a parent of 0 prints as "0 -".
TEST(LaunchLog, WritesTheNineFieldsOfALaunchStage) {
    using Facts = LaunchLog::Facts;
    const struct {
        const char* name;
        // Filled by position: stage, event, parent number, parent name, active, hidden, activation
        // policy and login item status. The policy prints as 0 for regular, 1 for accessory and 2
        // for prohibited. In the no-event row the facts hold 812 and bash, yet the line drops
        // both, because without an event there is no sender to name.
        Facts facts;
        const char* line;
    } cases[] = {
        {"a plain open",
         {LaunchStage::willFinishLaunching, kPlainLaunch, 812, "bash", true, false, ActivationPolicy::regular, 1},
         "stage=willFinishLaunching event=oapp property=none sender=812 bash active=true hidden=false policy=0 "
         "default=absent loginItem=1"},
        {"a login-item open",
         {LaunchStage::didFinishLaunching, kLoginItemLaunch, 1, "systemd", false, false, ActivationPolicy::prohibited,
          0},
         "stage=didFinishLaunching event=oapp property=lgit sender=1 systemd active=false hidden=false policy=2 "
         "default=absent loginItem=0"},
        {"a link from a process the kernel will not name",
         {LaunchStage::didFinishLaunching, kLinkLaunch, 4242, std::nullopt, false, true, ActivationPolicy::accessory,
          2},
         "stage=didFinishLaunching event=GURL property=none sender=4242 ? active=false hidden=true policy=1 "
         "default=absent loginItem=2"},
        {"no event names no sender",
         {LaunchStage::willFinishLaunching, kNoLaunchEvent, 812, "bash", false, false, ActivationPolicy::prohibited, 0},
         "stage=willFinishLaunching event=none property=none sender=0 - active=false hidden=false policy=2 "
         "default=absent loginItem=0"},
        {"no parent process",
         {LaunchStage::willFinishLaunching, kPlainLaunch, 0, std::nullopt, false, false, ActivationPolicy::prohibited,
          0},
         "stage=willFinishLaunching event=oapp property=none sender=0 - active=false hidden=false policy=2 "
         "default=absent loginItem=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LaunchLog::line(c.facts), c.line);
    }
}

// The live client over a command line, a preferences domain and a process table in a temporary folder.
struct LiveLaunch {
    explicit LiveLaunch(Arguments arguments) {
        host->state.setActive(true);
        // Mimics one /proc entry for the parent 812. Its name is read from comm, and the closing
        // newline must not reach the log line, where a space follows bash. The config folder is
        // deliberately not created, since a later test checks that it stays absent.
        fs::create_directories(root / "proc/812");
        platform::testing::writeFile(root / "proc/812/comm", "bash\n");
        client = LaunchClient::live({
            .arguments = std::move(arguments),
            .host = host,
            .preferencesFile = root / "config/com.example.mirelund.app.json",
            .preferencesLockFile = root / "config/.com.example.mirelund.app.lock",
            .parent = 812,
            .processTable = root / "proc",
            .loginItem = [] { return LoginItemRegistration::requiresApproval; },
            .log = platform::Logger(sink, "com.example.mirelund.app", "launch"),
        });
    }

    // Members are destroyed in reverse order, so the client goes first and the folder it works in
    // goes last.
    TempRoot root;
    std::shared_ptr<RecordingAppHost> host = std::make_shared<RecordingAppHost>();
    std::shared_ptr<CaptureLogSink> sink = std::make_shared<CaptureLogSink>();
    LaunchClient client;
};

// The exact login-item argument wins wherever it stands, even after a link. Otherwise an argument
// that begins with the mirelund scheme, in either case, makes the launch a link. Anything else is
// ignored and leaves a plain open, so "--login-items" and a web address that merely contains
// "mirelund:" both count as plain.
TEST(LaunchClient, ClassifiesTheCommandLineAndLogsEachStage) {
    const struct {
        const char* name;
        Arguments arguments;
        LaunchEvent event;
    } cases[] = {
        {"no arguments", {}, kPlainLaunch},
        {"the login item's mark", {"--login-item"}, kLoginItemLaunch},
        {"the mark beside a link", {"mirelund:now", "--login-item"}, kLoginItemLaunch},
        {"a link", {"mirelund:start"}, kLinkLaunch},
        {"a link's scheme in capitals", {"MIRELUND:now"}, kLinkLaunch},
        {"the keeper's argument", {"--kept"}, kPlainLaunch},
        {"something like the mark", {"--login-items"}, kPlainLaunch},
        {"a link of another scheme", {"https://example.com/mirelund:now"}, kPlainLaunch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveLaunch launched(c.arguments);
        EXPECT_EQ(launched.client.event(LaunchStage::willFinishLaunching), c.event);
        EXPECT_EQ(launched.client.event(LaunchStage::didFinishLaunching), c.event) << "the same at both stages";
    }

    LiveLaunch launched({"--login-item"});
    // Set after the client was built, so policy=1 in the record below shows that the host is asked
    // when the event is logged, not when the client is made.
    launched.host->setActivationPolicy(ActivationPolicy::accessory);
    (void)launched.client.event(LaunchStage::didFinishLaunching);
    EXPECT_EQ(launched.sink->records(),
              (std::vector<LogRecord>{{"com.example.mirelund.app", "launch", LogLevel::notice,
                                       "launch: stage=didFinishLaunching event=oapp property=lgit sender=812 bash "
                                       "active=true hidden=false policy=1 default=absent loginItem=2"}}));

    // With the process entry gone the name can't be found, but the number is still 812, so the
    // sender becomes "812 ?". The sink is cleared first so that the count of one covers this call
    // alone.
    fs::remove_all(launched.root / "proc/812");
    launched.sink->clear();
    (void)launched.client.event(LaunchStage::didFinishLaunching);
    ASSERT_EQ(launched.sink->messages().size(), 1U);
    EXPECT_TRUE(launched.sink->messages()[0].contains(" sender=812 ? ")) << "a parent the kernel no longer names";
}

// Unlike a link's scheme, this argument is compared with its case, and a longer argument that
// starts with it does not count. Its position does not matter.
TEST(LaunchClient, KnowsTheKeepersLaunchOnlyByItsExactArgumentAndNeverStartsHidden) {
    const struct {
        const char* name;
        Arguments arguments;
        bool isKept;
    } cases[] = {
        {"alone", {"--kept"}, true},
        {"after another argument", {"--login-item", "--kept"}, true},
        {"only its beginning", {"--kept=1"}, false},
        {"in capitals", {"--KEPT"}, false},
        {"none", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveLaunch launched(c.arguments);
        EXPECT_EQ(launched.client.isKept(), c.isKept);
        EXPECT_FALSE(launched.client.isHidden());
    }
}

// Taking the mark reads it and removes it in one go. A value of false or the number 1 answers
// false but is removed too, while the unrelated tourDue key must survive the rewrite.
TEST(LaunchClient, TakesTheUpdateMarkOnceAndLeavesTheRestOfTheDomain) {
    const struct {
        const char* name;
        const char* domain;
        bool marked;
    } cases[] = {
        {"marked", R"({"updateRelaunch":true,"tourDue":false})", true},
        {"marked false", R"({"updateRelaunch":false,"tourDue":false})", false},
        {"not a Boolean", R"({"updateRelaunch":1,"tourDue":false})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveLaunch launched({});
        const auto file = launched.root / "config/com.example.mirelund.app.json";
        // Needed because LiveLaunch leaves the config folder out, and the file can't be written
        // without it.
        fs::create_directories(file.parent_path());
        platform::testing::writeFile(file, c.domain, 0600);

        EXPECT_EQ(launched.client.takeUpdateRelaunch(), c.marked);
        EXPECT_FALSE(launched.client.takeUpdateRelaunch()) << "the mark is gone after the first launch";
        const auto values = platform::readPreferencesFile(file).values;
        EXPECT_FALSE(values.contains("updateRelaunch"));
        EXPECT_TRUE(values.contains("tourDue"));
    }

    // With no preferences file the answer is false and not even the folder appears. The lock file
    // would lie in the same folder, so none is left behind either.
    LiveLaunch fresh({});
    EXPECT_FALSE(fresh.client.takeUpdateRelaunch());
    EXPECT_FALSE(fs::exists(fresh.root / "config")) << "a launch without a mark writes nothing";
}

// Each operation reports its own name once, in the order of the calls, and still returns a
// harmless value. Fed to AppLaunch, no event and three false flags would keep the window closed.
TEST(LaunchClient, AClientBuiltWithoutOperationsReportsEachAndAnswersThePlainestLaunch) {
    // Captured by reference in the reporter, so it is declared before the client and outlives it.
    std::vector<std::string> issues;
    const auto client = LaunchClient::unimplemented([&](std::string_view issue) { issues.emplace_back(issue); });
    EXPECT_EQ(client.event(LaunchStage::willFinishLaunching), kNoLaunchEvent);
    EXPECT_FALSE(client.isHidden());
    EXPECT_FALSE(client.takeUpdateRelaunch());
    EXPECT_FALSE(client.isKept());
    EXPECT_EQ(issues, (std::vector<std::string>{
                          "Unimplemented: 'LaunchClient.event'", "Unimplemented: 'LaunchClient.isHidden'",
                          "Unimplemented: 'LaunchClient.takeUpdateRelaunch'", "Unimplemented: 'LaunchClient.isKept'"}));
}

} // namespace
} // namespace mirelund::app
