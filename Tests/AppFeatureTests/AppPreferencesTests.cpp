/*
 * Checks the application's preference declarations through `Shared`, which reads and writes one
 * declared key by way of a `SharedValues` laid over a preferences domain. The first two tests use
 * a domain in memory to pin down defaults, key texts and stored JSON. The third writes to a file
 * and opens it again, to tell what lasts from what lives with the process. The last covers the
 * text form of the application's sections.
 */
#include "AppFeature/Shell/AppPreferences.h"
#include "Platform/Observation/Observer.h"
#include "Platform/Paths/UserFolders.h"
#include "Platform/Preferences/FilePreferencesDomain.h"
#include "Platform/Preferences/InMemoryPreferencesDomain.h"
#include "Platform/Preferences/PreferencesFile.h"
#include "Platform/Preferences/Shared.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <functional>

namespace mirelund::app {
namespace {

using platform::InMemoryPreferencesDomain;
using platform::PreferenceValues;
using platform::Shared;
using platform::SharedValues;

// Members are destroyed in reverse order, so the queue goes before the clock that made it. Each
// test gets its own clock, queue and log sink.
class AppPreferencesTest : public ::testing::Test {
protected:
    platform::testing::ManualClock clock;
    std::unique_ptr<platform::SerialQueue> main = clock.makeQueue("main");
    std::shared_ptr<platform::testing::CaptureLogSink> sink = std::make_shared<platform::testing::CaptureLogSink>();
    platform::Logger log{sink, "com.example.mirelund.app", "preferences"};
};

TEST_F(AppPreferencesTest, AFreshDomainReadsTheDefaults) {
    InMemoryPreferencesDomain domain;
    SharedValues values(domain, *main, log);
    EXPECT_EQ(Shared(values, selectedListIDs).get(), std::nullopt);
    EXPECT_EQ(Shared(values, selectedListID).get(), "");
    EXPECT_EQ(Shared(values, selectedDuration).get(), 1800.0);
    EXPECT_EQ(Shared(values, selectedBreaks).get(), std::nullopt);
    EXPECT_EQ(Shared(values, customMinutes).get(), 45);
    // These three switches start on, while the flags in the next loop start off; the trace names
    // the key that fails.
    for (const auto* key : {&notifiesBeforeSchedules, &notifiesWhenSessionEnds, &notifiesOnBreaks}) {
        SCOPED_TRACE(key->name);
        EXPECT_TRUE(Shared(values, *key).get());
    }
    for (const auto* key : {&filterOfferDeclined, &appsFilterAsked, &siriTipClosed, &showsCountdownInMenuBar}) {
        SCOPED_TRACE(key->name);
        EXPECT_FALSE(Shared(values, *key).get());
    }
    // Unset is a state of its own here: nothing stored reads as nullopt, apart from a stored false
    // such as `hasSeenBlock` gets in the next test.
    for (const auto* key : {&hasSeenBlock, &firstBlockDue, &tourDue}) {
        SCOPED_TRACE(key->name);
        EXPECT_EQ(Shared(values, *key).get(), std::nullopt);
    }
    EXPECT_EQ(Shared(values, whatsNewSeen).get(), std::nullopt);
    EXPECT_EQ(Shared(values, appSection).get(), AppSection::now);
    EXPECT_EQ(domain.values(), PreferenceValues{}) << "reading stores nothing";
}

// Each declaration stores its value under its key's exact text, as the JSON type its readers in other
// processes (the keeper) and older builds expect.
TEST_F(AppPreferencesTest, EachDeclarationStoresUnderItsKeyText) {
    // The declarations hold values of different types, so each case wraps its write in a function
    // with one common signature.
    struct Case {
        const char* key;
        std::function<void(SharedValues&)> write;
        Json stored;
    };
    // For the keys whose defaults are tested above, the value written here differs from the
    // default (3600 against 1800, 90 against 45), so a default stored by mistake would fail the
    // case.
    const Case cases[] = {
        {"selectedListIDs", [](auto& v) { Shared(v, selectedListIDs).set(std::vector<std::string>{"A"}); },
         Json::array({"A"})},
        {"selectedListID", [](auto& v) { Shared(v, selectedListID).set("B"); }, Json("B")},
        {"selectedDuration", [](auto& v) { Shared(v, selectedDuration).set(3600.0); }, Json(3600.0)},
        {"selectedBreaks", [](auto& v) { Shared(v, selectedBreaks).set("25+5"); }, Json("25+5")},
        {"customMinutes", [](auto& v) { Shared(v, customMinutes).set(90); }, Json(90)},
        {"filterOfferDeclined", [](auto& v) { Shared(v, filterOfferDeclined).set(true); }, Json(true)},
        {"appsFilterAsked", [](auto& v) { Shared(v, appsFilterAsked).set(true); }, Json(true)},
        {"notifiesBeforeSchedules", [](auto& v) { Shared(v, notifiesBeforeSchedules).set(false); }, Json(false)},
        {"notifiesWhenSessionEnds", [](auto& v) { Shared(v, notifiesWhenSessionEnds).set(false); }, Json(false)},
        {"notifiesOnBreaks", [](auto& v) { Shared(v, notifiesOnBreaks).set(false); }, Json(false)},
        {"siriTipClosed", [](auto& v) { Shared(v, siriTipClosed).set(true); }, Json(true)},
        {"showsCountdownInMenuBar", [](auto& v) { Shared(v, showsCountdownInMenuBar).set(true); }, Json(true)},
        {"hasSeenBlock", [](auto& v) { Shared(v, hasSeenBlock).set(false); }, Json(false)},
        {"firstBlockDue", [](auto& v) { Shared(v, firstBlockDue).set(true); }, Json(true)},
        {"tourDue", [](auto& v) { Shared(v, tourDue).set(false); }, Json(false)},
        {"whatsNewSeen", [](auto& v) { Shared(v, whatsNewSeen).set("1.0.0"); }, Json("1.0.0")},
        {"startedLists", [](auto& v) { Shared(v, startedListsPreference).set("S:L"); }, Json("S:L")},
        {"notificationAsk", [](auto& v) { Shared(v, notificationAskPreference).set("afterStart"); },
         Json("afterStart")},
        {"firstBlockEnd", [](auto& v) { Shared(v, firstBlockEndPreference).set("waiting"); }, Json("waiting")},
        {"keeperPoweringOff", [](auto& v) { Shared(v, keeperPoweringOffPreference).set(1.7e9); }, Json(1.7e9)},
        {"updateRelaunch", [](auto& v) { Shared(v, updateRelaunchPreference).set(true); }, Json(true)},
        {"MirelundFeedURL", [](auto& v) { Shared(v, feedURLPreference).set("https://example.com/feed"); },
         Json("https://example.com/feed")},
        {"MirelundStagingUpdates", [](auto& v) { Shared(v, stagingUpdatesPreference).set(true); }, Json(true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // A new domain for each case keeps earlier keys out, since the comparison below is with
        // the whole contents: exactly one key, nothing written beside it.
        InMemoryPreferencesDomain domain;
        SharedValues values(domain, *main, log);
        c.write(values);
        EXPECT_EQ(domain.values(), (PreferenceValues{{c.key, c.stored}}));
        // Checks the JSON type as well as the value: a switch has to stay true or false, and a
        // number or text must not turn into one.
        EXPECT_EQ(domain.values().begin()->second.is_boolean(), c.stored.is_boolean());
    }
    // These constants have to spell the same text as the keys stored above, or code using them
    // would look up a different entry.
    EXPECT_EQ(AppPreferences::updateRelaunch, "updateRelaunch");
    EXPECT_EQ(AppPreferences::selectedListIDs, "selectedListIDs");
    EXPECT_EQ(AppPreferences::showsCountdownInMenuBar, "showsCountdownInMenuBar");
}

// The General pane's switch and the menu-bar label are two holders in one process; a restart is a new process
// over the same file.
TEST_F(AppPreferencesTest, ASettingReachesItsReadersAtOnceAndOutlivesTheProcessButTheSectionDoesNot) {
    platform::testing::TempRoot root;
    const platform::UserFolders folders{root / "config"};
    const auto file = *platform::preferencesFile("com.example.mirelund.app", folders);
    const auto lock = *platform::preferencesLockFile("com.example.mirelund.app", folders);
    {
        // The braces end the first process: its observer, values and domain are gone before a
        // second domain opens the same file and lock.
        platform::FilePreferencesDomain domain(file, lock, *main, log);
        SharedValues values(domain, *main, log);
        platform::ObservationScheduler scheduler(*main);
        std::vector<bool> labels;
        Shared countdown(values, showsCountdownInMenuBar);
        // Declared last so that it is destroyed first: its function refers to `labels` and
        // `countdown`, which must outlive it.
        platform::Observer label(scheduler, [&] { labels.push_back(countdown.get()); });
        // Runs the function once, which gives the initial false.
        label.evaluate();

        Shared(values, showsCountdownInMenuBar).set(true); // the General pane
        Shared(values, appSection).set(AppSection::general);
        // The switch was set through another `Shared` of the same key; once the queue has run, the
        // observer of `countdown` has seen the change and added true.
        clock.runReady();
        EXPECT_EQ(labels, (std::vector<bool>{false, true}));
    }
    platform::FilePreferencesDomain domain(file, lock, *main, log);
    SharedValues values(domain, *main, log);
    EXPECT_TRUE(Shared(values, showsCountdownInMenuBar).get());
    EXPECT_EQ(Shared(values, appSection).get(), AppSection::now);
    // Comparing the file's whole contents shows that the section was not written at all, rather
    // than written and ignored on reading.
    EXPECT_EQ(platform::readPreferencesFile(file).values, (PreferenceValues{{"showsCountdownInMenuBar", Json(true)}}));
}

// Text and section convert both ways for six sections; the match is exact, with no trimming, case
// folding or fallback section.
TEST(AppSection, ConvertsOnlyItsOwnExactTexts) {
    const std::pair<AppSection, const char*> sections[] = {
        {AppSection::now, "now"},         {AppSection::lists, "lists"},       {AppSection::schedules, "schedules"},
        {AppSection::general, "general"}, {AppSection::coverage, "coverage"}, {AppSection::about, "about"},
    };
    for (const auto& [section, text] : sections) {
        SCOPED_TRACE(text);
        EXPECT_EQ(rawValue(section), text);
        EXPECT_EQ(appSectionNamed(text), section);
    }
    for (const char* text : {"Now", "NOW", " now", "", "settings"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(appSectionNamed(text), std::nullopt);
    }
}

} // namespace
} // namespace mirelund::app
