/*
 * Checks how a session derives its state from one number, the time consumed so far, and how it
 * travels through JSON. Breaks are windows on that same consumed scale, so phase, remaining time,
 * blocked domains and expiry follow from it without reading a clock. The coding tests fix the
 * exact text written, then start from that text and damage single keys to show which ones a record
 * may lack and how the error names the path to the fault.
 */
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/SessionState.h"

#include <gtest/gtest.h>

namespace mirelund {
namespace {

using Windows = std::vector<BreakWindow>;

// Each window is a start and a length in consumed time, so the default break covers 1'500 up to
// 1'800 of 3'600.
SessionState session(double consumed, Windows breaks = {{1'500, 300}}, double totalDuration = 3'600) {
    return SessionState{
        .domains = {"example.com"}, .totalDuration = totalDuration, .consumed = consumed, .breaks = std::move(breaks)};
}

TEST(SessionState, PhaseAroundABreak) {
    struct Case {
        const char* name;
        double consumed;
        SessionPhase phase;
        double untilNextChange;
    };
    // A window includes its start and excludes its end: 1'500 is already on break, 1'800 is
    // blocking again. The first wait is spelled as a subtraction because the doubles are compared
    // exactly, and 1'500 - 1'499.9 is not the same double as 0.1.
    const Case cases[] = {
        {"just before the break", 1'499.9, SessionPhase::blocking(1'500), 1'500 - 1'499.9},
        {"at the break's start", 1'500, SessionPhase::onBreak(1'800), 300},
        {"inside the break", 1'700, SessionPhase::onBreak(1'800), 100},
        {"at the break's end", 1'800, SessionPhase::blocking(3'600), 1'800},
        {"at the end", 3'600, SessionPhase::blocking(3'600), 0},
        {"past the end", 3'700, SessionPhase::blocking(3'600), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto state = session(c.consumed);
        EXPECT_EQ(state.phase(), c.phase);
        EXPECT_EQ(state.untilNextChange(), c.untilNextChange);
        EXPECT_EQ(state.isOnBreak(), c.phase.isOnBreak());
        // The domain list is empty exactly while on break, so a caller that applies the list needs
        // no separate break check.
        EXPECT_EQ(state.blockedDomains().empty(), c.phase.isOnBreak());
    }
}

TEST(SessionState, PhaseWalksSeveralWindowsInOrder) {
    const auto state = session(0, {{1'500, 300}, {3'300, 300}, {5'100, 300}}, 7'200);
    // The position passed in replaces the session's own consumed value, which stays 0 here. 2'000
    // lies past the first window's end at 1'800, so blocking lasts until the next start at 3'300.
    // 5'400 is the end of the last window, so the phase runs to the total of 7'200.
    EXPECT_EQ(state.phase(2'000), SessionPhase::blocking(3'300));
    EXPECT_EQ(state.phase(3'400), SessionPhase::onBreak(3'600));
    EXPECT_EQ(state.phase(5'400), SessionPhase::blocking(7'200));
    // A window counts as ahead only while its start is strictly later than the position: at 1'500
    // the first is gone, at 1'499 it is still listed.
    EXPECT_EQ(state.breaksAhead(1'500), (Windows{{3'300, 300}, {5'100, 300}}));
    EXPECT_EQ(state.breaksAhead(1'499), (Windows{{1'500, 300}, {3'300, 300}, {5'100, 300}}));
    EXPECT_EQ(state.breaksAhead(5'100), Windows{});
    EXPECT_EQ(state.blockedDomains(), std::vector<std::string>{"example.com"});
}

TEST(SessionState, RemainingAndExpiry) {
    EXPECT_EQ(session(1'000).remaining(), 2'600);
    EXPECT_FALSE(session(3'599.5).isExpired());
    EXPECT_EQ(session(3'600).remaining(), 0);
    EXPECT_TRUE(session(3'600).isExpired());
    // Consumed time may overshoot the total; the remainder stops at 0 instead of becoming -400.
    EXPECT_EQ(session(4'000).remaining(), 0);
}

TEST(SessionState, LowestSchemaVersionFollowsTheContent) {
    SessionState state = session(0, {});
    // Version 3 suffices without breaks and apps, breaks need 4, and apps need 5 whether or not
    // there are breaks.
    EXPECT_EQ(state.lowestSchemaVersion(), 3);
    state.breaks = {{1'500, 300}};
    EXPECT_EQ(state.lowestSchemaVersion(), 4);
    state.apps = {{.bundleID = "com.vendor.editor", .teamID = "TEAM123456", .name = "Editor"}};
    EXPECT_EQ(state.lowestSchemaVersion(), 5);
    state.breaks.clear();
    EXPECT_EQ(state.lowestSchemaVersion(), 5);
}

TEST(SessionState, ValidBreaksAreOrderedApartAndClearOfBothEnds) {
    Windows sixtyFive;
    // Windows start at 1, 3, 5 and so on with length 1, leaving a gap of 1 between neighbours. The
    // 65th runs from 129 to 130, well inside the total of 200, so only the number of windows can
    // make that case invalid.
    for (int k = 0; k < 65; ++k) sixtyFive.push_back({1.0 + k * 2, 1});
    Windows sixtyFour(sixtyFive.begin(), sixtyFive.end() - 1);
    struct Case {
        const char* name;
        Windows breaks;
        double totalDuration;
        bool valid;
    };
    // Windows that touch are refused: after one ending at 1'800, a start at 1'800 fails and 1'801
    // passes. The room needed at the end is not a fixed amount: a window of 300 ending at 1'800
    // passes with a total of 2'100 but not 2'099, while the 64 short windows end at 128 and pass
    // with 200.
    const Case cases[] = {
        {"no windows", {}, 3'600, true},
        {"one window leaving room after it", {{1'500, 300}}, 2'100, true},
        {"two windows apart", {{1'500, 300}, {1'801, 300}}, 3'600, true},
        {"starts at 0", {{0, 300}}, 3'600, false},
        {"length 0", {{1'500, 0}}, 3'600, false},
        {"negative length", {{1'500, -10}}, 3'600, false},
        {"second starts where the first ends", {{1'500, 300}, {1'800, 300}}, 3'600, false},
        {"out of order", {{2'000, 300}, {1'000, 300}}, 3'600, false},
        {"no room after it", {{1'500, 300}}, 2'099, false},
        {"64 windows", sixtyFour, 200, true},
        {"65 windows", sixtyFive, 200, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(session(0, c.breaks, c.totalDuration).hasValidBreaks(), c.valid);
    }
}

const char* const kHandStarted =
    R"({"schemaVersion":3,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","domains":["example.com"],)"
    R"("totalDuration":3600,"consumed":12.5,)"
    R"("lastTick":{"wallClock":800000012.5,"bootTime":799990000,"continuous":512.5,"bootID":"B"},)"
    R"("startedAt":800000000,"breaks":[],"apps":[]})";

TEST(SessionStateCoding, WritesEmptyListsAndLeavesOutAnAbsentSchedule) {
    const SessionState state{
        .schemaVersion = 3,
        .id = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"),
        .domains = {"example.com"},
        .totalDuration = 3'600,
        .consumed = 12.5,
        .lastTick = {Date{800'000'012.5}, Date{799'990'000}, 512.5, "B"},
        .startedAt = Date{800'000'000},
    };
    // The comparison is on text, so key order, the bare form of whole numbers and the missing
    // schedule keys all count. Reordering the fields in the encoder breaks this test even if
    // decoding still works.
    EXPECT_EQ(encodeJsonText(state), kHandStarted);
    EXPECT_EQ(decodeJsonText<SessionState>(kHandStarted), state);
}

TEST(SessionStateCoding, RoundTripsAScheduledSessionWithBreaksAndApps) {
    SessionState state = session(1'600);
    state.id = Uuid::random();
    state.scheduleID = Uuid::random();
    state.scheduleName = "Mornings";
    state.apps = {{.bundleID = "com.vendor.editor", .teamID = std::nullopt, .name = "Editor"}};
    // The distant past and an empty boot ID are both legitimate values of a tick and must survive
    // the trip unchanged.
    state.lastTick = {Date{1}, Date::distantPast(), 0.25, ""};
    const auto text = encodeJsonText(state);
    // The IDs are random, so only the stretch of text between them and the apps can be compared
    // literally.
    EXPECT_NE(text.find(R"("scheduleName":"Mornings","breaks":[{"start":1500,"length":300}],"apps":[)"),
              std::string::npos);
    EXPECT_EQ(decodeJsonText<SessionState>(text), state);
}

TEST(SessionStateCoding, ReadsOlderRecordsWithoutTheLaterKeys) {
    // Null counts as absent for the schedule keys and the breaks, the apps key is missing
    // altogether, and the unknown key is ignored. The lower-case ID is accepted and comes back in
    // upper case.
    auto decoded = decodeJsonText<SessionState>(
        R"({"schemaVersion":1,"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","domains":[],"totalDuration":60,)"
        R"("consumed":0,"lastTick":{"wallClock":0,"bootTime":0,"continuous":0},"startedAt":0,)"
        R"("scheduleID":null,"scheduleName":null,"breaks":null,"future":true})");
    ASSERT_TRUE(decoded) << decoded.error().describe();
    EXPECT_EQ(decoded->schemaVersion, 1);
    EXPECT_EQ(decoded->id.text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_FALSE(decoded->scheduleID);
    EXPECT_FALSE(decoded->scheduleName);
    EXPECT_TRUE(decoded->breaks.empty());
    EXPECT_TRUE(decoded->apps.empty());
    // Decoding leaves the version check to the reader.
    auto future = Json::parse(kHandStarted);
    future["schemaVersion"] = 99;
    EXPECT_EQ(decodeJson<SessionState>(future)->schemaVersion, 99);
}

TEST(SessionStateCoding, RefusesRecordsMissingARequiredKeyOrOfTheWrongType) {
    // A null value removes the key.
    struct Case {
        const char* name;
        const char* key;
        Json value;
        const char* error;
    };
    const Case cases[] = {
        {"no last tick", "lastTick", nullptr, "missing key at lastTick"},
        {"no started at", "startedAt", nullptr, "missing key at startedAt"},
        {"tick without continuous",
         "lastTick",
         {{"wallClock", 0}, {"bootTime", 0}},
         "missing key at lastTick.continuous"},
        {"fractional version", "schemaVersion", 3.5, "expected integer at schemaVersion"},
        {"domains not a list", "domains", "example.com", "expected array at domains"},
        {"malformed break", "breaks", Json::array({Json{{"start", 1}}}), "missing key at breaks[0].length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto json = Json::parse(kHandStarted);
        // Null is the marker for erasing, so this table cannot express a record that holds a
        // literal null.
        if (c.value.is_null()) json.erase(c.key);
        else json[c.key] = c.value;
        auto decoded = decodeJson<SessionState>(json);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().describe(), c.error);
    }
}

} // namespace
} // namespace mirelund
