/*
 * Checks how a single Schedule is written to and read from JSON and what its validation refuses,
 * cleans or leaves alone. Each test starts from validSchedule and changes one or a few fields, so
 * the result can be put down to that change. On the JSON side, the array of lists is accompanied
 * by a single-list pair of keys, which is read only when the array is absent. Validation returns a
 * cleaned copy or a DaemonError, and checks apps before domains.
 */
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/Schedule.h"
#include "ScheduleFixtures.h"

#include <gtest/gtest.h>

#include <limits>

namespace mirelund {
namespace {

using testing::numberedID;
using testing::repeated;
using testing::validSchedule;

// Gives the keys in the order Json iterates over them, so a comparison covers the written order as
// well as which keys are there.
std::vector<std::string> keysOf(const Json& json) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    return keys;
}

TEST(ScheduleCoding, WritesEveryFieldInOrderWithTheSingleListForOlderReaders) {
    // 3E9 is hexadecimal for 1001, the identifier of the one list in validSchedule. That list
    // appears twice, in the array and again as blocklistID and blocklistName. Optional fields that
    // are not set get no key at all.
    EXPECT_EQ(encodeJsonText(validSchedule()),
              R"({"id":"00000000-0000-0000-0000-000000000001","name":"Work","isEnabled":true,"weekdays":[2],)"
              R"("startMinute":540,"duration":3600,)"
              R"("blocklists":[{"id":"00000000-0000-0000-0000-0000000003E9","name":"News"}],"domains":["example.com"],)"
              R"("blocklistID":"00000000-0000-0000-0000-0000000003E9","blocklistName":"News"})");

    auto full = validSchedule();
    // Given out of order on purpose: the days have to be written in ascending order.
    full.weekdays = {7, 1, 4};
    full.effectiveFrom = Date{1'000.25};
    full.breaks = BreakPattern::shortBreaks;
    full.apps = {AppRule{"com.vendor.editor", "ABCDE12345", "Editor"}};
    const auto json = encodeJson(full);
    EXPECT_EQ(keysOf(json),
              (std::vector<std::string>{"id", "name", "isEnabled", "weekdays", "startMinute", "duration", "blocklists",
                                        "domains", "effectiveFrom", "breaks", "apps", "blocklistID", "blocklistName"}));
    EXPECT_EQ(json["weekdays"].dump(), "[1,4,7]");
    EXPECT_EQ(decodeJson<Schedule>(json), full);
}

TEST(ScheduleCoding, StandsInForSeveralListsWithItsOwnIdentifierAndTheirPhrase) {
    auto schedule = validSchedule();
    const auto list = [](unsigned number, std::string name) {
        return BlocklistRef{numberedID(number), std::move(name)};
    };
    // A single list stands for itself and keeps its own identifier; only with several lists, or
    // none, is the schedule's identifier used.
    EXPECT_EQ(schedule.schemaTwoList(), schedule.blocklists.front());

    schedule.blocklists = {list(11, "A"), list(12, "B")};
    EXPECT_EQ(schedule.schemaTwoList(), (BlocklistRef{schedule.id, "A + B"}));

    const auto longName = repeated("x", 40);
    // Of the five lists the first two are named and the other 5 - 2 = 3 are only counted.
    schedule.blocklists = {list(11, longName), list(12, "B"), list(13, "C"), list(14, "D"), list(15, "E")};
    EXPECT_EQ(schedule.schemaTwoList(), (BlocklistRef{schedule.id, (longName + " + B + 3 more").substr(0, 64)}));
    const auto json = encodeJson(schedule);
    EXPECT_EQ(json["blocklistID"], schedule.id.text());
    EXPECT_EQ(json["blocklistName"], (longName + " + B + 3 more").substr(0, 64));

    // Having no list is no error here; it is validation that refuses such a schedule.
    schedule.blocklists = {};
    EXPECT_EQ(schedule.schemaTwoList(), (BlocklistRef{schedule.id, ""}));
}

TEST(ScheduleCoding, ReadsTheSingleListOfOlderSetsWhenThereIsNoListArray) {
    auto json = encodeJson(validSchedule());
    json.erase("blocklists");
    // The 70 characters are cut to 64 while reading, and the record is not refused.
    json["blocklistName"] = repeated("n", 70);
    auto decoded = decodeJson<Schedule>(json);
    ASSERT_TRUE(decoded) << decoded.error().describe();
    EXPECT_EQ(decoded->blocklists, (std::vector{BlocklistRef{numberedID(1'001), repeated("n", 64)}}));

    // null counts as absent, so the single-list keys are used again with the same result.
    json["blocklists"] = nullptr;
    EXPECT_EQ(decodeJson<Schedule>(json), decoded);
    // The array wins over the legacy keys whenever it is there, even empty.
    json["blocklists"] = Json::array();
    EXPECT_EQ(decodeJson<Schedule>(json)->blocklists, std::vector<BlocklistRef>{});
}

TEST(ScheduleCoding, RefusesRecordsMissingARequiredKeyOrOfTheWrongType) {
    struct Case {
        const char* name;
        const char* key;
        Json value;
        const char* error;
    };
    // A null value in a row means that the key is removed; other values replace the one in a valid
    // record. The error gives the path of the fault, down to the element, as in weekdays[1] for
    // 3.5.
    const Case cases[] = {
        {"no id", "id", nullptr, "missing key at id"},
        {"no enabled flag", "isEnabled", nullptr, "missing key at isEnabled"},
        {"fractional weekday", "weekdays", Json::array({2, 3.5}), "expected integer at weekdays[1]"},
        {"start minute as text", "startMinute", "540", "expected integer at startMinute"},
        {"no domains", "domains", nullptr, "missing key at domains"},
        {"no lists in either form", "blocklists", nullptr, "missing key at blocklistID"},
        {"malformed break pattern", "breaks", Json::object({{"every", 1'500}}), "missing key at breaks.rest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto json = encodeJson(validSchedule());
        // Without the array the reader falls back to blocklistID, so that key has to go too, or
        // decoding would succeed. This is why the error names the fallback key. The string_view
        // makes the comparison one of text and not of pointers.
        if (c.key == std::string_view("blocklists")) json.erase("blocklistID");
        if (c.value.is_null()) json.erase(c.key);
        else json[c.key] = c.value;
        auto decoded = decodeJson<Schedule>(json);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().describe(), c.error);
    }
}

TEST(ScheduleCoding, LeavesOutAnEmptyAppListAndReadsItsAbsenceAsEmpty) {
    const auto json = encodeJson(validSchedule());
    EXPECT_FALSE(json.contains("apps"));
    EXPECT_FALSE(json.contains("effectiveFrom"));
    EXPECT_EQ(decodeJson<Schedule>(json), validSchedule());
}

TEST(ScheduleValidation, RefusesOutOfRangeTimingNamesAndLists) {
    // Kept outside the table because the lambdas there are stored as function pointers and so
    // cannot capture local variables.
    std::vector<BlocklistRef> sixtyFiveLists;
    for (unsigned n = 0; n < 65; ++n) sixtyFiveLists.push_back({numberedID(100 + n), "L"});
    struct Case {
        const char* name;
        void (*change)(Schedule&);
    };
    // The rows lie just outside the accepted ranges: weekdays 1 to 7, start minute 0 to 1,439,
    // duration 60 to 86,400 seconds. The NaN row matters because ordered comparisons with NaN are
    // false, so a check that only asks for too small or too large would let it through.
    const Case cases[] = {
        {"name of spaces", [](Schedule& s) { s.name = " \t \n "; }},
        {"name of 65 after trimming", [](Schedule& s) { s.name = " " + repeated("é", 65) + " "; }},
        {"weekday 0",
         [](Schedule& s) {
             s.weekdays = {0, 2};
         }},
        {"weekday 8",
         [](Schedule& s) {
             s.weekdays = {2, 8};
         }},
        {"no weekdays", [](Schedule& s) { s.weekdays = {}; }},
        {"start minute 1440", [](Schedule& s) { s.startMinute = 1'440; }},
        {"start minute -1", [](Schedule& s) { s.startMinute = -1; }},
        {"duration 59", [](Schedule& s) { s.duration = 59; }},
        {"duration 86401", [](Schedule& s) { s.duration = 86'401; }},
        {"duration not a number", [](Schedule& s) { s.duration = std::numeric_limits<double>::quiet_NaN(); }},
        {"no lists", [](Schedule& s) { s.blocklists = {}; }},
        {"one list twice",
         [](Schedule& s) {
             // The identifier alone makes it a repeat; a different name does not help.
             s.blocklists.push_back({s.blocklists[0].id, "Other"});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto schedule = validSchedule();
        c.change(schedule);
        EXPECT_EQ(schedule.validated(), std::unexpected(DaemonError::invalidSchedule));
    }
    auto schedule = validSchedule();
    schedule.blocklists = sixtyFiveLists;
    EXPECT_EQ(schedule.validated(), std::unexpected(DaemonError::invalidSchedule));
    // One list fewer leaves 64, the largest accepted number.
    schedule.blocklists.pop_back();
    EXPECT_TRUE(schedule.validated());
}

TEST(ScheduleValidation, CleansNamesListsAppsAndDomainsAtTheirLimits) {
    auto schedule = validSchedule();
    // The limit of 64 counts characters and not bytes, since each of these takes two bytes in
    // UTF-8. Trimming comes first and also removes the no-break space at the end.
    schedule.name = "\n  " + repeated("é", 64) + " \u00A0";
    schedule.weekdays = {1, 7};
    schedule.startMinute = 1'439;
    schedule.duration = 86'400;
    // A list's name that is too long is cut to 64, whereas the schedule's own name would be
    // refused.
    schedule.blocklists = {{numberedID(11), repeated("l", 80)}, {numberedID(12), "Short"}};
    // Names are put in lower case before repeats are dropped, so the third entry equals the first
    // and the first keeps its place.
    schedule.domains = {"Example.COM", "news.example", "example.com"};
    const AppRule editor{"com.vendor.editor", "ABCDE12345", "Editor"};
    // Both rules name the same app, so the differing display name does not save the second; the
    // first one stays.
    schedule.apps = {editor, AppRule{"com.vendor.editor", "ABCDE12345", "Second name"}};
    schedule.effectiveFrom = Date{5};
    schedule.breaks = BreakPattern{1'530, 7'200}; // not the schedule's to check

    // Starting from the input means that fields not edited below must come through unchanged,
    // among them effectiveFrom and the break pattern.
    auto expected = schedule;
    expected.name = repeated("é", 64);
    expected.blocklists[0].name = repeated("l", 64);
    expected.domains = {"example.com", "news.example"};
    expected.apps = {editor};
    EXPECT_EQ(schedule.validated(), expected);

    // The lower ends of both ranges; the upper ends were used above.
    schedule.startMinute = 0;
    schedule.duration = 60;
    EXPECT_TRUE(schedule.validated());
}

TEST(ScheduleValidation, LetsAppsStandInForDomainsAndChecksAppsFirst) {
    auto appsOnly = validSchedule();
    appsOnly.domains = {};
    appsOnly.apps = {AppRule{"com.vendor.editor", "ABCDE12345", "Editor"}};
    EXPECT_EQ(appsOnly.validated().value().domains, std::vector<std::string>{});

    // With neither apps nor domains there is nothing to block, which is reported as a domain
    // error.
    auto neither = validSchedule();
    neither.domains = {};
    EXPECT_EQ(neither.validated(), std::unexpected(DaemonError::invalidDomain));

    auto badBoth = validSchedule();
    badBoth.domains = {"http://example.com"};
    EXPECT_EQ(badBoth.validated(), std::unexpected(DaemonError::invalidDomain));
    // The domain is still bad, so the change of error shows that apps are checked first.
    badBoth.apps = {AppRule{".vendor", "ABCDE12345", "Editor"}};
    EXPECT_EQ(badBoth.validated(), std::unexpected(DaemonError::invalidApp));

    auto tooMany = validSchedule();
    // All 501 entries are the same name and would shrink to one. The error shows that domains are
    // counted as sent, while a set counts a schedule's apps after repeats are gone.
    tooMany.domains.assign(501, "example.com");
    EXPECT_EQ(tooMany.validated(), std::unexpected(DaemonError::tooManyDomains));

    // The set checks the app count and the system's own identifiers only when a schedule's apps change.
    auto own = appsOnly;
    own.apps = {AppRule{"com.example.mirelund.app", std::nullopt, "Mirelund"}};
    EXPECT_TRUE(own.validated());
}

} // namespace
} // namespace mirelund
