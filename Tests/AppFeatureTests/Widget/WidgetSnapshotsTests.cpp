#include "AppFeature/Widget/WidgetSnapshots.h"

#include <openssl/evp.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

const Uuid kSocialID = *Uuid::parse("00000000-0000-0000-0000-00000000000A");
const Uuid kNewsID = *Uuid::parse("00000000-0000-0000-0000-00000000000B");
const Uuid kGoneID = *Uuid::parse("00000000-0000-0000-0000-00000000000F");

std::vector<Blocklist> snapshotLists() {
    return {
        {kSocialID,
         "Social",
         {"x.com", "a.com"},
         {AppRule{"com.example.chat", std::nullopt, ""}},
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {kNewsID, "News", {"news.example"}, {}, std::nullopt, std::nullopt, std::nullopt},
    };
}

std::string sha256OfText(const std::string& text) {
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), hash, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", hash[i]);
    return hex;
}

WidgetReading readingOf(std::optional<std::vector<std::string>> ids, std::string legacy, double duration = 3'600,
                        std::optional<std::string> breaks = std::nullopt) {
    return {SessionDraft::kept(ids, legacy, duration, breaks), snapshotLists(), std::nullopt, std::nullopt};
}

TEST(WidgetSnapshots, TheSetupOffersTheChosenListsThatStillExistInStoredOrder) {
    struct Case {
        const char* name;
        WidgetReading reading;
        std::vector<std::string> names; // empty: no setup
    };
    const Case cases[] = {
        {"present but empty list wins over the legacy id", readingOf(std::vector<std::string>{}, kSocialID.text()), {}},
        {"absent ids and empty legacy", readingOf(std::nullopt, ""), {}},
        {"absent ids, legacy names a list", readingOf(std::nullopt, kNewsID.text()), {"News"}},
        {"all deleted", readingOf(std::vector{kGoneID.text()}, ""), {}},
        {"some deleted, stored order kept",
         readingOf(std::vector<std::string>{kNewsID.text(), kGoneID.text(), "not-an-id", kSocialID.text()}, ""),
         {"Social", "News"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto setup = WidgetSnapshots::setup(c.reading);
        std::vector<std::string> names;
        if (setup)
            for (const auto& list : setup->lists) names.push_back(list.name);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(setup.has_value(), !c.names.empty());
    }
    const auto some = *WidgetSnapshots::setup(readingOf(std::vector{kGoneID.text(), kNewsID.text()}, ""));
    EXPECT_EQ(some.digest, WidgetSnapshots::digest(std::vector{snapshotLists()[1]}));
    EXPECT_EQ(some.lists[0].tint.size() > 0, true);
}

TEST(WidgetSnapshots, BreaksTravelOnlyWhenTheyFitAndLengthsAreCopiedUnchanged) {
    const auto ids = std::vector{kSocialID.text()};
    EXPECT_EQ(WidgetSnapshots::setup(readingOf(ids, "", 1'200, "25+5"))->breaks, std::nullopt);
    EXPECT_EQ(WidgetSnapshots::setup(readingOf(ids, "", 3'600, "25+5"))->breaks, BreakPattern::shortBreaks);
    EXPECT_EQ(WidgetSnapshots::setup(readingOf(ids, "", 30))->duration, 30);
    EXPECT_EQ(WidgetSnapshots::setup(readingOf(ids, "", 100'000))->duration, 100'000);
}

TEST(WidgetSnapshots, TheDigestHashesIdentifiersSortedDomainsAndSortedAppsOnly) {
    const auto lists = snapshotLists();
    const std::string expected =
        kSocialID.text() + "\na.com\nx.com\ncom.example.chat|\n\n" + kNewsID.text() + "\nnews.example";
    EXPECT_EQ(WidgetSnapshots::digest(lists), sha256OfText(expected));
    EXPECT_EQ(WidgetSnapshots::digest(std::vector{lists[0]}),
              sha256OfText(kSocialID.text() + "\na.com\nx.com\ncom.example.chat|"));

    auto reordered = std::vector{lists[1], lists[0]};
    std::reverse(reordered[1].domains.begin(), reordered[1].domains.end());
    reordered[1].name = "Renamed";
    reordered[1].tint = "pink";
    EXPECT_EQ(WidgetSnapshots::digest(reordered), WidgetSnapshots::digest(lists));
    auto added = lists;
    added[1].domains.push_back("more.example");
    EXPECT_NE(WidgetSnapshots::digest(added), WidgetSnapshots::digest(lists));
    auto team = lists;
    team[0].apps[0].teamID = "ABCDE12345";
    EXPECT_NE(WidgetSnapshots::digest(team), WidgetSnapshots::digest(lists));
    EXPECT_EQ(WidgetSnapshots::digest(lists).size(), 64u);
}

TEST(WidgetSnapshots, WindowsCoverTheNextDayInOrderOfStart) {
    const auto calendar = *Calendar::inZone("UTC");
    // 2026-01-05 is a Monday (weekday 2); now is 10:00 UTC.
    const Date now = Date::fromUnixSeconds(1'767'607'200);
    const auto schedule = [](const char* name, std::set<int> days, int minute, double duration, bool enabled = true) {
        Schedule s;
        s.id = Uuid::random();
        s.name = name;
        s.isEnabled = enabled;
        s.weekdays = std::move(days);
        s.startMinute = minute;
        s.duration = duration;
        return s;
    };
    const std::vector<Schedule> schedules{
        schedule("Paused", {2, 3}, 11 * 60, 600, false), schedule("No days", {}, 11 * 60, 600),
        schedule("In progress", {2}, 9 * 60, 7'200),     schedule("Exactly a day", {3}, 10 * 60, 600),
        schedule("Same start", {2, 3}, 12 * 60, 600),    schedule("Also noon", {2}, 12 * 60, 60),
    };
    const auto windows = WidgetSnapshots::windows(schedules, now, calendar);
    std::vector<std::pair<std::string, double>> seen;
    for (const auto& window : windows) seen.push_back({window.names.front(), window.startsAt - now});
    const std::vector<std::pair<std::string, double>> expected{
        {"In progress", -3'600}, {"Same start", 7'200}, {"Also noon", 7'200}, {"Exactly a day", 86'400}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(windows.front().endsAt - windows.front().startsAt, 7'200);
}

TEST(WidgetSnapshots, ASessionWithoutTheTimeLeftEndsWhenItsUnusedTimeRunsOut) {
    auto reading = readingOf(std::vector{kSocialID.text()}, "");
    SessionState session;
    session.id = Uuid::random();
    session.domains = {"x.com", "a.com"};
    session.apps = {AppRule{"com.example.chat", std::nullopt, ""}};
    session.totalDuration = 3'600;
    session.consumed = 1'800;
    session.startedAt = Date{1'000};
    reading.session = session;
    const auto calendar = *Calendar::inZone("UTC");
    const Date now{5'000};
    EXPECT_EQ(WidgetSnapshots::make(reading, std::nullopt, {}, now, calendar).session->endsAt, now + 1'800);
    EXPECT_EQ(WidgetSnapshots::make(reading, 42, {}, now, calendar).session->endsAt, now + 42);
    reading.session->consumed = 4'000;
    const auto snapshot = WidgetSnapshots::make(reading, std::nullopt, {}, now, calendar);
    EXPECT_EQ(snapshot.session->endsAt, now);
    EXPECT_EQ(snapshot.session->names, std::vector<std::string>{"Social"});
    EXPECT_EQ(snapshot.session->startedAt, Date{1'000});
}

TEST(WidgetSnapshots, RefusalsFollowTheComponentAndTheFilter) {
    using Kind = DaemonInstallationStatus::Kind;
    struct Case {
        DaemonInstallationStatus status;
        bool blocksApps;
        FilterConfiguration filter;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {{Kind::notRegistered},
         false,
         FilterConfiguration::on,
         "Mirelund's background component isn't installed, so no session can start. Open Mirelund from the menu bar to "
         "install it."},
        {{Kind::plistNotFound},
         false,
         FilterConfiguration::on,
         "Mirelund's background component isn't installed, so no session can start. Open Mirelund from the menu bar to "
         "install it."},
        {{Kind::requiresApproval},
         false,
         FilterConfiguration::on,
         "Mirelund's background component needs your approval in System Settings \u2192 General \u2192 Login Items & "
         "Extensions, so no session can start."},
        {DaemonInstallationStatus::appNotInApplicationsFolder("/tmp/Mirelund.app"), false, FilterConfiguration::on,
         "Mirelund has to be in your Applications folder before it can block anything. Open Mirelund from the menu bar "
         "to move it there."},
        {{Kind::enabled}, true, FilterConfiguration::off, "Apps need the network filter"},
        {{Kind::enabled}, true, FilterConfiguration::absent, "Apps need the network filter"},
        {{Kind::enabled}, true, FilterConfiguration::unknown, std::nullopt},
        {{Kind::enabled}, true, FilterConfiguration::on, std::nullopt},
        {{Kind::enabled}, false, FilterConfiguration::off, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal.value_or("none"));
        EXPECT_EQ(WidgetSnapshots::refusal(c.status, c.blocksApps, c.filter), c.refusal);
    }
}

} // namespace
} // namespace mirelund::app
