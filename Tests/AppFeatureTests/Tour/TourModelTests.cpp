/*
 * Checks what a user is shown after onboarding or an update, from reading version numbers to
 * paging through the cards. Versions decide which releases lie between the last one seen and the
 * one running, the model turns those into announcements, and the window model shows them one card
 * at a time. What was seen or is still due is kept in shared preferences, here in memory, and
 * setupRead both reads and updates it. The model asks for windows through a stream, which a test
 * must take before setupRead to find the requests in it.
 */
#include "AppFeature/Shell/AppPreferences.h"
#include "AppFeature/Tour/AppVersion.h"
#include "AppFeature/Tour/TourModel.h"
#include "AppFeature/Tour/TourView.h"
#include "Platform/Preferences/InMemoryPreferencesDomain.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TaskProbe.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

using Feature = WhatsNew::Feature;
using Window = TourModel::Window;

TEST(AppVersion, ReadsOnlyPlainDottedNumbers) {
    struct Case {
        const char* text;
        std::optional<std::vector<std::int64_t>> parts;
    };
    // Every part must be digits only, with no sign, suffix or empty part. The last case is well
    // formed but above the largest 64-bit number, about 9.2 * 10^18, and must be refused, not
    // wrapped to some other version.
    const Case cases[] = {
        {"1.0.6", std::vector<std::int64_t>{1, 0, 6}},
        {"2", std::vector<std::int64_t>{2}},
        {"", std::nullopt},
        {"1.", std::nullopt},
        {"1..2", std::nullopt},
        {"1.0.6-beta", std::nullopt},
        {"+1", std::nullopt},
        {"-1", std::nullopt},
        {"v2", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto version = AppVersion::parse(c.text);
        EXPECT_EQ(version ? std::optional(version->parts) : std::nullopt, c.parts);
    }
    // Missing parts count as 0, so 1.0 equals 1.0.0. Parts are compared as numbers from the left:
    // 2 beats 1.99 on the first part, and 1.10 beats 1.9 because 10 is more than 9, which a
    // comparison of text would get wrong.
    EXPECT_EQ(*AppVersion::parse("1.0"), *AppVersion::parse("1.0.0"));
    EXPECT_GT(*AppVersion::parse("2"), *AppVersion::parse("1.99"));
    EXPECT_GT(*AppVersion::parse("1.10"), *AppVersion::parse("1.9"));
}

TEST(WhatsNew, PicksTheReleasesSinceTheLastSeen) {
    using WhatsNew::Announcement;
    const std::vector<Announcement> twoZero{{Feature::apps, "2.0"}, {Feature::window, "2.0"}, {Feature::widget, "2.0"}};
    struct Case {
        const char* name;
        const char* seen;
        const char* current;
        std::vector<Announcement> picked;
    };
    // A release is picked when it is newer than the seen version and no newer than the running
    // one. From 1.0.6 to 2.0 both 2.0 and 1.0.7 qualify, but the three pages of 2.0 fill the limit
    // and the one of 1.0.7 drops out. If either end does not parse, nothing is picked.
    const Case cases[] = {
        {"both releases, newest first, three at most", "1.0.6", "2.0", twoZero},
        {"one release", "1.0.7", "2.0", twoZero},
        {"the first release alone", "1.0.6", "1.0.7", {{Feature::openAtLogin, "1.0.7"}}},
        {"nothing new", "2.0", "2.0", {}},
        {"a downgrade", "3.0", "2.0", {}},
        {"a seen version that does not parse", "soon", "2.0", {}},
        {"a running version that does not parse", "1.0.6", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WhatsNew::pick(WhatsNew::releases(), c.seen, c.current), c.picked);
    }
    // A release whose own version does not parse is passed over and does not spoil the rest: 1.1
    // lies between 1.0 and 2.0 and is still announced.
    const std::vector<WhatsNew::Release> odd{{"x", {Feature::apps}}, {"1.1", {Feature::widget}}};
    EXPECT_EQ(WhatsNew::pick(odd, "1.0", "2.0"), (std::vector<Announcement>{{Feature::widget, "1.1"}}));
}

// The tour model over preferences in memory and a login item the test sets.
struct TourWorld {
    platform::testing::ManualClock clock;
    // The order of the members matters from here on: the clock makes the queue, and main and
    // shared both use it, so each must be built after what it needs and destroyed before it.
    std::unique_ptr<platform::SerialQueue> queue = clock.makeQueue("main");
    platform::TaskQueue main{*queue};
    std::shared_ptr<platform::testing::CaptureLogSink> sink = std::make_shared<platform::testing::CaptureLogSink>();
    platform::InMemoryPreferencesDomain domain;
    platform::SharedValues shared{domain, *queue, platform::Logger(sink, "tests", "preferences")};
    LoginItemRegistration registration = LoginItemRegistration::notRegistered;
    bool inApplications = true;

    std::shared_ptr<TourModel> model(std::string version) {
        auto login = LoginItemClient::preview();
        // Read from the world at each call, so a test can set the registration at any time before
        // the model asks. The world must outlive the model.
        login.registration = [this] { return registration; };
        login.isInApplications = [this] { return inApplications; };
        return std::make_shared<TourModel>(TourModel::Settings{shared, std::move(version), login});
    }
    template <class Value>
    Value stored(const platform::PreferenceKey<Value>& key) {
        return platform::Shared<Value>(shared, key).get();
    }
    // The requests the model sent, read after the reads under test; a later call of `requests()` ends the stream.
    std::vector<Window> sent(platform::AsyncStream<Window> requests, TourModel& tour) {
        auto windows = std::make_shared<std::vector<Window>>();
        platform::testing::TaskProbe<void> probe(
            main,
            [](platform::AsyncStream<Window> stream,
               std::shared_ptr<std::vector<Window>> out) -> boost::asio::awaitable<void> {
                while (auto window = co_await stream.next()) out->push_back(*window);
            }(std::move(requests), windows));
        (void)tour.requests();
        // The call above asked for a newer stream, which ends the one being read once its kept
        // requests are out. Without that the probe would wait in next() for good and the check
        // below would fail.
        clock.runReady();
        EXPECT_TRUE(probe.ended()) << "the stream ended";
        return *windows;
    }
};

TEST(TourModel, LeadsANewUserIntoTheFirstBlockOnce) {
    struct Case {
        const char* name;
        bool canShow;
        std::vector<Window> sent;
    };
    for (const auto& c :
         {Case{"with something to block", true, {Window::appWindow}}, Case{"with nothing to block", false, {}}}) {
        SCOPED_TRACE(c.name);
        TourWorld world;
        auto tour = world.model("2.0");
        auto requests = tour->requests();
        // Setup is not finished yet. This read marks the tour as due and stores the running
        // version as seen, so a new user is not later told about features that were there from the
        // start.
        tour->setupRead(false, [] { return true; });
        EXPECT_EQ(world.stored(tourDue), true);
        EXPECT_EQ(world.stored(whatsNewSeen), "2.0");
        EXPECT_EQ(world.stored(firstBlockDue), std::nullopt);
        tour->setupRead(true, [&] { return c.canShow; });
        // The repeated read must change nothing: tourDue is already false, so no second request
        // for the app window goes out.
        tour->setupRead(true, [&] { return c.canShow; });
        EXPECT_EQ(world.stored(tourDue), false);
        // Set in both cases. Having nothing to block only withholds the window request, not the
        // mark that the first block is due.
        EXPECT_EQ(world.stored(firstBlockDue), true);
        EXPECT_EQ(tour->presentation(), TourModel::Presentation{});
        EXPECT_EQ(world.sent(std::move(requests), *tour), c.sent);
    }
}

TEST(TourModel, ShowsAReturningUserWhatIsNew) {
    struct Case {
        const char* name;
        std::optional<std::string> seen;
        const char* running;
        LoginItemRegistration registration;
        std::vector<WhatsNew::Announcement> pages;
        std::string seenAfter;
    };
    // The seen version moves up even when no page is left to show: with the login item already on,
    // the openAtLogin page is dropped, yet 1.0.7 is stored. It never moves down, so after a
    // downgrade 3.0 stays and its pages do not come back on the next update.
    const Case cases[] = {
        {"onboarded before the tour",
         std::nullopt,
         "2.0",
         LoginItemRegistration::notRegistered,
         {{Feature::apps, "2.0"}, {Feature::window, "2.0"}, {Feature::widget, "2.0"}},
         "2.0"},
        {"login item already on", "1.0.6", "1.0.7", LoginItemRegistration::enabled, {}, "1.0.7"},
        {"login item off",
         "1.0.6",
         "1.0.7",
         LoginItemRegistration::notFound,
         {{Feature::openAtLogin, "1.0.7"}},
         "1.0.7"},
        {"a downgrade", "3.0", "2.0", LoginItemRegistration::notRegistered, {}, "3.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TourWorld world;
        world.registration = c.registration;
        // When seen is empty the key stays unset, which is how a user looks who finished setup
        // before versions were stored. That is not treated as a new user: the pages of 2.0 are
        // shown.
        if (c.seen) platform::Shared(world.shared, whatsNewSeen).set(c.seen);
        auto tour = world.model(c.running);
        auto requests = tour->requests();
        tour->setupRead(true, [] { return true; });
        EXPECT_EQ(tour->presentation().announcements, c.pages);
        EXPECT_EQ(world.stored(whatsNewSeen), c.seenAfter);
        EXPECT_EQ(world.sent(std::move(requests), *tour),
                  c.pages.empty() ? std::vector<Window>{} : std::vector<Window>{Window::tourWindow});
    }
}

TEST(TourWindow, PagesThroughItsCardsAndClosesOnTheLast) {
    TourWorld world;
    // From 1.0.6 to 2.0 there are three announcements, hence three cards. With tourDue stored as
    // false the model takes the path of a returning user.
    platform::Shared(world.shared, whatsNewSeen).set(std::string("1.0.6"));
    platform::Shared(world.shared, tourDue).set(false);
    auto tour = world.model("2.0");
    tour->setupRead(true, [] { return true; });
    auto login = std::make_shared<LoginItemSettingsModel>(
        LoginItemSettingsModel::Dependencies{LoginItemClient::preview(), ApplicationClient::preview()});
    TourViewModel window({tour, login, "en_GB", [] { return 1800.0; }});
    int closed = 0;
    const auto close = [&closed] { ++closed; };
    std::vector<std::string> seen;
    for (int press = 0; press < 3; ++press) {
        const auto card = window.card();
        ASSERT_TRUE(card);
        // The card is read before its button is pressed, so each entry describes the card that
        // press acts on. The first has no way back, and the last says Got it where the others say
        // Next.
        seen.push_back(card->title + " | " + card->dots->label + " | " + card->primary + " | " +
                       (card->secondary ? card->secondary->title : "-"));
        window.perform(design::TourCard::ViewAction::primaryTapped(), close);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "Block apps too | Card 1 of 3 | Next | -",
                        "Mirelund has its own window | Card 2 of 3 | Next | Previous",
                        "Start from your desktop | Card 3 of 3 | Got it | Previous",
                    }));
    // All three presses were given close, but only the one on the last card called it.
    EXPECT_EQ(closed, 1);
    // Closing did not reset the position, so Previous goes from the last card, id 2, to id 1.
    window.perform(design::TourCard::ViewAction::secondaryTapped(), close);
    EXPECT_EQ(window.card()->id, 1);
    EXPECT_EQ(window.card()->tag, "New in 2.0");
    // Five back from card 1 would be -4; the position is held at 0.
    tour->turn(-5);
    EXPECT_EQ(window.card()->id, 0) << "paging stops at the first card";
}

} // namespace
} // namespace mirelund::app
