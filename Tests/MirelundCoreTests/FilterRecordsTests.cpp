/*
 * Pins down the records exchanged about filtering: rule sets built from a session, reports about
 * applying them, and a status that wraps a report. The tests compare exact JSON text, so key
 * order, omitted optionals and number format are part of what is checked. Decoding is tested for
 * what it tolerates and for the path its errors name. Domains travel as the user's session holds
 * them, and ruleHosts() reduces them to usable host names only when asked.
 */
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/FilterReport.h"
#include "MirelundCore/FilterRuleSet.h"

#include <gtest/gtest.h>

namespace mirelund {
namespace {

const Uuid kSession = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

// A two-hour session with one break from 1,500 to 1,800 s.
SessionState sessionAt(double consumed) {
    // The consumed seconds alone decide whether the session is on a break: 1,600 falls between
    // 1,500 and 1,800, while 100 comes before the break starts.
    SessionState session;
    session.id = kSession;
    session.domains = {"Example.com", "news.org"};
    session.totalDuration = 7'200;
    session.consumed = consumed;
    session.breaks = {{1'500, 300}};
    session.apps = {{.bundleID = "com.chat", .teamID = "CHAT000001", .name = "Chat"}};
    return session;
}

TEST(FilterRuleSet, ServesTheSessionByBreakAndStuckBlock) {
    using State = FilterRuleSet::State;
    using Stuck = FilterRuleSet::Stuck;
    const auto session = sessionAt(1'600);
    const auto running = sessionAt(100);
    // The table below relies on these two states; if the fixture drifted, its break rows would
    // test nothing, so the test stops here.
    ASSERT_TRUE(session.isOnBreak());
    ASSERT_FALSE(running.isOnBreak());
    struct Case {
        const char* name;
        std::optional<SessionState> session;
        Stuck stuck;
        State state;
    };
    // A stuck block overrides a break, turning idle into blocking, because the session still
    // supplies the names. Without a session there is nothing to list, so stuck gives unknown
    // rather than a blocking state with empty rules.
    const Case cases[] = {
        {"no session", std::nullopt, Stuck::no, State::idle},
        {"no session, stuck", std::nullopt, Stuck::yes, State::unknown},
        {"running", running, Stuck::no, State::blocking},
        {"running, stuck", running, Stuck::yes, State::blocking},
        {"on a break", session, Stuck::no, State::idle},
        {"on a break, stuck", session, Stuck::yes, State::blocking},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rules = FilterRuleSet::forSession(c.session, c.stuck);
        EXPECT_EQ(rules.schemaVersion, 1);
        EXPECT_EQ(rules.state, c.state);
        // The ID and both lists follow the presence of a session, not the state: an idle set
        // during a break still carries them, which is how a receiver can tell a break from no
        // session at all.
        EXPECT_EQ(rules.sessionID, c.session ? std::optional(kSession) : std::nullopt);
        // Comparing with the session's own list shows that no normalising happens here;
        // Example.com keeps its capital.
        EXPECT_EQ(rules.domains, c.session ? session.domains : std::vector<std::string>{});
        EXPECT_EQ(rules.apps, c.session ? session.apps : std::vector<AppRule>{});
    }
}

TEST(FilterRuleSet, RoundTripsAndAlwaysWritesApps) {
    // An absent session ID drops its key, but an empty app list is still written as an empty
    // array.
    FilterRuleSet idle;
    EXPECT_EQ(encodeJsonText(idle), R"({"schemaVersion":1,"state":"idle","domains":[],"apps":[]})");
    // The trailing space in the domain is deliberate: it must survive encoding and decoding
    // unchanged.
    const FilterRuleSet blocking{
        .state = FilterRuleSet::State::blocking,
        .sessionID = kSession,
        .domains = {"Example.com "},
        .apps = {{.bundleID = "com.chat", .teamID = "CHAT000001", .name = "Chat"}},
    };
    EXPECT_EQ(encodeJsonText(blocking),
              R"({"schemaVersion":1,"state":"blocking","sessionID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)"
              R"("domains":["Example.com "],"apps":[{"bundleID":"com.chat","teamID":"CHAT000001","name":"Chat"}]})");
    EXPECT_EQ(decodeJsonText<FilterRuleSet>(encodeJsonText(blocking)), blocking);
}

TEST(FilterRuleSet, DecodesLenientlyWhereAllowedAndRefusesTheRest) {
    // Four liberties in one text: a newer schema number, a lower-case UUID, an unknown key x and
    // no apps key. None of them may make decoding fail.
    auto noApps = decodeJsonText<FilterRuleSet>(
        R"({"schemaVersion":2,"state":"unknown","sessionID":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","domains":["a"],"x":1})");
    ASSERT_TRUE(noApps) << noApps.error().describe();
    EXPECT_TRUE(noApps->apps.empty());
    EXPECT_EQ(noApps->sessionID, kSession);
    // A newer schema decodes without error, so the caller has to ask isSupported() before acting
    // on the rules.
    EXPECT_FALSE(noApps->isSupported());

    struct Reject {
        const char* name;
        const char* json;
        const char* error;
    };
    // The session ID may be left out, but if present it must be a UUID. Errors give the full path,
    // with an index for list elements, as in apps[0].name.
    const Reject rejects[] = {
        {"unknown state", R"({"schemaVersion":1,"state":"paused","domains":[]})", "unknown case \"paused\" at state"},
        {"no domains", R"({"schemaVersion":1,"state":"idle"})", "missing key at domains"},
        {"no schema version", R"({"state":"idle","domains":[]})", "missing key at schemaVersion"},
        {"session not a UUID", R"({"schemaVersion":1,"state":"idle","sessionID":"nope","domains":[]})",
         "expected UUID at sessionID"},
        {"unreadable app", R"({"schemaVersion":1,"state":"idle","domains":[],"apps":[{"bundleID":"a"}]})",
         "missing key at apps[0].name"},
    };
    for (const auto& c : rejects) {
        SCOPED_TRACE(c.name);
        auto decoded = decodeJsonText<FilterRuleSet>(c.json);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().describe(), c.error);
    }
}

TEST(FilterRuleSet, RuleHostsKeepsHostNamesOnceInOrder) {
    // Trimming, lower-casing and dropping the final dot turn the first entry into example.com, so
    // the second is a duplicate. The address, the empty label, the empty string and the underscore
    // are refused, and the last entry repeats sub.example.com.
    const FilterRuleSet rules{.domains = {" Example.COM. ", "example.com", "192.0.2.1", "a..b", "", "bad_name.org",
                                          "sub.example.com", "\tSUB.example.com"}};
    EXPECT_EQ(rules.ruleHosts(), (std::vector<std::string>{"example.com", "sub.example.com"}));
}

TEST(FilterRuleSet, StatesReadAndWriteTheirCaseNames) {
    // Matching is exact: neither another case of the letters nor a prefix such as kept finds a
    // value.
    EXPECT_EQ(caseNamed<FilterRuleSet::State>("blocking"), FilterRuleSet::State::blocking);
    EXPECT_EQ(caseNamed<FilterRuleSet::State>("Blocking"), std::nullopt);
    EXPECT_EQ(caseName(FilterRuleSet::State::unknown), "unknown");
    EXPECT_EQ(caseNamed<FilterReport::Outcome>("keptPrevious"), FilterReport::Outcome::keptPrevious);
    EXPECT_EQ(caseNamed<FilterReport::Outcome>("kept"), std::nullopt);
}

TEST(FilterReport, WritesOnlyWhatIsPresent) {
    // The count of unresolved apps is zero yet written, since it is present; the detail is nullopt
    // and so has no key.
    const auto capable = FilterReport::capable(FilterReport::Outcome::applied, kSession, 3, "1.2", std::nullopt, 0);
    EXPECT_EQ(encodeJsonText(capable),
              R"({"schemaVersion":1,"outcome":"applied","sessionID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)"
              R"("ruleCount":3,"filterVersion":"1.2","supportsApps":true,"unresolvedApps":0})");
    // Leaving supportsApps and unresolvedApps unset gives the shape that FilterPresence answers
    // with outdated, so it has to survive a round trip without gaining those keys.
    const FilterReport old{.outcome = FilterReport::Outcome::applyFailed, .filterVersion = "1.0", .detail = "no"};
    EXPECT_EQ(encodeJsonText(old),
              R"({"schemaVersion":1,"outcome":"applyFailed","ruleCount":0,"filterVersion":"1.0","detail":"no"})");
    EXPECT_EQ(decodeJsonText<FilterReport>(encodeJsonText(capable)), capable);
    EXPECT_EQ(decodeJsonText<FilterReport>(encodeJsonText(old)), old);

    const auto unknownOutcome =
        decodeJsonText<FilterReport>(R"({"schemaVersion":1,"outcome":"done","ruleCount":0,"filterVersion":"1"})");
    ASSERT_FALSE(unknownOutcome);
    EXPECT_EQ(unknownOutcome.error().describe(), "unknown case \"done\" at outcome");
    // The filter version is required; a report without it is refused rather than given an empty
    // one.
    EXPECT_FALSE(decodeJsonText<FilterReport>(R"({"schemaVersion":1,"outcome":"applied","ruleCount":0})"));
}

TEST(FilterStatus, NestsTheReportAndKeepsTheFraction) {
    // Only the version is set, so the expected text also fixes the report's defaults: schema 1,
    // outcome applied and no rules.
    const FilterStatus status{.report = {.filterVersion = "1.2"}, .secondsSinceReport = 12.5};
    const auto text = encodeJsonText(status);
    EXPECT_EQ(text, R"({"report":{"schemaVersion":1,"outcome":"applied","ruleCount":0,"filterVersion":"1.2"},)"
                    R"("secondsSinceReport":12.5})");
    EXPECT_EQ(decodeJsonText<FilterStatus>(text), status);
    // The error path starts at the outer record, giving report.outcome rather than outcome alone.
    const auto broken = decodeJsonText<FilterStatus>(R"({"report":{"schemaVersion":1},"secondsSinceReport":1})");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().describe(), "missing key at report.outcome");
}

} // namespace
} // namespace mirelund
