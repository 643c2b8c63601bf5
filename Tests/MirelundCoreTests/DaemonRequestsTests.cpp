/*
 * Fixes the JSON text of the start, extend and health messages and the errors given for malformed
 * input. Values are encoded, compared with exact text where key order and omitted keys matter, and
 * decoded again to an equal value. Malformed input must yield an error that names the failing key
 * by its path, so a change to a key, a default or an error wording shows up here.
 */
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/DaemonHealth.h"
#include "MirelundCore/DaemonRequests.h"

#include <gtest/gtest.h>

namespace mirelund {
namespace {

TEST(StartSessionRequest, LeavesOutAbsentBreaksButAlwaysWritesApps) {
    const StartSessionRequest plain{.domains = {"example.com"}, .duration = 3'600};
    // An unset breaks value writes no key at all, while an empty app list is written as [].
    EXPECT_EQ(encodeJsonText(plain), R"({"domains":["example.com"],"duration":3600,"apps":[]})");
    EXPECT_EQ(decodeJsonText<StartSessionRequest>(encodeJsonText(plain)), plain);
    // The reader is more lenient than the writer: text without an apps key decodes to the same
    // value as one with an empty list.
    EXPECT_EQ(decodeJsonText<StartSessionRequest>(R"({"domains":["example.com"],"duration":3600})"), plain);

    // Empty domains pass here, so the decoder does not judge whether the list makes sense. The
    // fractional duration shows that seconds are not cut to whole numbers.
    const StartSessionRequest full{.domains = {},
                                   .duration = 5'400.5,
                                   .breaks = BreakPattern::shortBreaks,
                                   .apps = {{.bundleID = "com.apple.mail", .name = "Mail"}}};
    EXPECT_EQ(decodeJsonText<StartSessionRequest>(encodeJsonText(full)), full);
}

TEST(DaemonRequests, RefuseMalformedRequests) {
    struct Reject {
        const char* name;
        const char* json;
        const char* error;
    };
    // In the last case breaks is present but holds no rest, so the error gives the dotted path
    // breaks.rest. Unreadable breaks fail the whole request rather than count as absent.
    const Reject starts[] = {
        {"no duration", R"({"domains":[]})", "missing key at duration"},
        {"duration as text", R"({"domains":[],"duration":"60"})", "expected number at duration"},
        {"unreadable breaks", R"({"domains":[],"duration":60,"breaks":{"every":1}})", "missing key at breaks.rest"},
    };
    for (const auto& c : starts) {
        SCOPED_TRACE(c.name);
        auto decoded = decodeJsonText<StartSessionRequest>(c.json);
        // This has to be an ASSERT: calling error() on an expected that holds a value is undefined
        // behaviour.
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().describe(), c.error);
    }
    const Reject extends[] = {
        {"session not a UUID", R"({"sessionID":"x","from":60,"by":60})", "expected UUID at sessionID"},
        {"no by", R"({"sessionID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","from":60})", "missing key at by"},
    };
    for (const auto& c : extends) {
        SCOPED_TRACE(c.name);
        auto decoded = decodeJsonText<ExtendSessionRequest>(c.json);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().describe(), c.error);
    }
    // The UUID is written back in the same upper-case form in which it was parsed.
    const ExtendSessionRequest extend{*Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), 3'600, 900};
    EXPECT_EQ(encodeJsonText(extend), R"({"sessionID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","from":3600,"by":900})");
    EXPECT_EQ(decodeJsonText<ExtendSessionRequest>(encodeJsonText(extend)), extend);
}

TEST(DaemonHealth, LeavesOutAbsentFieldsAndRefusesUnknownBreakCuts) {
    // The two flags are left at their default of false and still appear in the text. The fields
    // that are left out when unset are the optional ones, such as build and filter.
    const DaemonHealth bare{.version = "1.0", .uid = 0, .uptime = 1.5};
    EXPECT_EQ(encodeJsonText(bare),
              R"({"version":"1.0","uid":0,"hasActiveSession":false,"uptime":1.5,"canManageBlock":false})");
    EXPECT_EQ(decodeJsonText<DaemonHealth>(encodeJsonText(bare)), bare);

    // The uid is 2^32 - 1, the largest that fits in 32 bits. The rejected 4294967296 further down
    // is one more, so the two together mark the exact limit.
    const DaemonHealth full{.version = "1.0",
                            .build = "42",
                            .uid = 4'294'967'295u,
                            .hasActiveSession = true,
                            .uptime = 10,
                            .canManageBlock = true,
                            .scheduleFailure = "unreadable",
                            .filter = FilterStatus{.report = {.filterVersion = "2"}, .secondsSinceReport = 0.25},
                            .breakCut = BreakCutStatus::unavailable};
    const auto text = encodeJsonText(full);
    EXPECT_NE(text.find(R"("breakCut":"unavailable")"), std::string::npos);
    EXPECT_EQ(decodeJsonText<DaemonHealth>(text), full);

    struct Reject {
        const char* name;
        const char* json;
        const char* error;
    };
    // Each text has the five required keys, so the one bad value is what causes the refusal. An
    // unreadable optional field, such as a filter without a report, is an error and not treated as
    // absent.
    const Reject rejects[] = {
        {"unknown break cut",
         R"({"version":"1","uid":0,"hasActiveSession":false,"uptime":1,"canManageBlock":true,"breakCut":"maybe"})",
         "unknown case \"maybe\" at breakCut"},
        {"negative uid", R"({"version":"1","uid":-1,"hasActiveSession":false,"uptime":1,"canManageBlock":true})",
         "expected unsigned 32-bit integer at uid"},
        {"uid beyond 32 bits",
         R"({"version":"1","uid":4294967296,"hasActiveSession":false,"uptime":1,"canManageBlock":true})",
         "expected unsigned 32-bit integer at uid"},
        {"unreadable filter",
         R"({"version":"1","uid":0,"hasActiveSession":false,"uptime":1,"canManageBlock":true,"filter":{}})",
         "missing key at filter.report"},
    };
    for (const auto& c : rejects) {
        SCOPED_TRACE(c.name);
        auto decoded = decodeJsonText<DaemonHealth>(c.json);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().describe(), c.error);
    }
    EXPECT_EQ(caseNamed<BreakCutStatus>("ready"), BreakCutStatus::ready);
}

} // namespace
} // namespace mirelund
