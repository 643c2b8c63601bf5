/*
 * Checks how a running session is traced back to the saved lists it came from, and how that result
 * is put into words. Resolution compares the contents of the session with the chosen lists, its
 * schedule and single saved lists, and gives an empty result rather than a wrong name when nothing
 * matches. The summary then takes the resolved lists for names and faces, but its counts from the
 * session itself.
 */
#include "AppFeature/Sessions/SessionLists.h"
#include "AppFeatureTests/Blocklists/BlocklistFixtures.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {
namespace session_lists_tests {

using testing::makeList;

const AppRule kSlack{"com.slack", "A1B2C3D4E5", "Slack"};

[[nodiscard]] SessionState session(std::vector<std::string> domains, std::vector<AppRule> apps = {},
                                   std::optional<Uuid> schedule = std::nullopt) {
    SessionState state;
    state.domains = std::move(domains);
    state.apps = std::move(apps);
    state.scheduleID = schedule;
    return state;
}

TEST(SessionLists, MatchesTheChoiceTheScheduleOrOneSavedList) {
    const auto news = makeList("News", {"news.com"}, {}, 1);
    // The two spellings count as one domain: a session holding only social.com still matches this
    // list, as the cases without a full selection show.
    const auto social = makeList("Social", {"social.com", "SOCIAL.com"}, {kSlack}, 2);
    const auto socialCopy = makeList("Social copy", {"social.com"}, {kSlack}, 3);
    const auto gone = makeList("Gone", {"gone.com"}, {}, 9);
    const std::vector lists{news, social, socialCopy};
    Schedule mornings;
    mornings.id = Uuid::random();
    mornings.domains = {"news.com", "gone.com"};
    // A reference carries its own name, which is how a deleted list can still be named when no
    // saved list has its id.
    mornings.blocklists = {BlocklistRef(news.id, "News"), BlocklistRef(gone.id, "Gone")};
    // Shares the id of the original but not its domains. Placed first in the last case, it fails
    // to match, and the later schedule with the same id is not tried.
    Schedule edited = mornings;
    edited.domains = {"news.com"};

    struct Case {
        const char* name;
        SessionState session;
        std::set<Uuid> selection;
        std::vector<Schedule> schedules;
        SessionLists result;
    };
    // A match needs equal domains and equal app rules, not just an overlap. In the second case the
    // two chosen lists together hold news.com as well, so they fail, and the single list whose
    // contents equal the session is found instead.
    const Case cases[] = {
        {"the chosen lists, in the saved order",
         session({"social.com", "news.com"}, {kSlack}),
         {social.id, news.id},
         {},
         {{"News", "Social"}, {news, social}}},
        {"chosen lists edited since: the one list whose own contents match",
         session({"social.com"}, {kSlack}),
         {social.id, news.id},
         {},
         {{"Social"}, {social}}},
        {"no selection: the first of two equal lists",
         session({"social.com"}, {kSlack}),
         {},
         {},
         {{"Social"}, {social}}},
        {"an extra app rule does not match", session({"news.com"}, {kSlack}), {}, {}, SessionLists::none()},
        {"domains compare as stored", session({"NEWS.com"}), {}, {}, SessionLists::none()},
        {"the schedule's references, a deleted list named but absent",
         session({"gone.com", "news.com"}, {}, mornings.id),
         {},
         {mornings},
         {{"News", "Gone"}, {news}}},
        {"a schedule not given: the fallback only", session({"news.com"}, {}, mornings.id), {}, {}, {{"News"}, {news}}},
        {"the first schedule of that id decides",
         session({"gone.com", "news.com"}, {}, mornings.id),
         {},
         {edited, mornings},
         SessionLists::none()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SessionLists::resolve(c.session, c.selection, c.schedules, lists), c.result);
    }
}

TEST(SessionSummary, NamesTheListsAndWhatIsBlockedOrOpen) {
    std::vector<Blocklist> four;
    // Tags 1 to 4 give the names A to D, since 'A' + 1 - 1 is 'A'.
    for (unsigned char tag = 1; tag <= 4; ++tag)
        four.push_back(makeList(std::string(1, 'A' + tag - 1), {"x.com"}, {}, tag));
    const SessionLists named{{"A", "B", "C", "D"}, four};
    // The four lists hold only x.com, so the 12 in the expected detail can come only from the
    // session.
    const auto twelve = session(std::vector<std::string>(12, "x.com"), {kSlack});
    const SessionSummary summary(twelve, named, std::nullopt);
    EXPECT_EQ(summary.identity, four[0].identity());
    // Four lists are resolved but at most three faces are kept, and the first of them also serves
    // as the main identity.
    EXPECT_EQ(summary.faces, (std::vector{four[0].identity(), four[1].identity(), four[2].identity()}));
    EXPECT_EQ(summary.title, "A + B + 2 more");
    EXPECT_EQ(summary.detail, "Blocking 12 sites and 1 app");

    const auto three = session({"a.com", "b.com", "c.com"});
    const SessionSummary unnamed(three, SessionLists::none(), std::nullopt);
    EXPECT_EQ(unnamed.identity, ListIdentity::unnamed());
    EXPECT_TRUE(unnamed.faces.empty());
    EXPECT_EQ(unnamed.title, "Blocking 3 sites");
    EXPECT_EQ(unnamed.detail, std::nullopt);
    // A time text marks the session as open for a break, which replaces the blocking title.
    EXPECT_EQ(SessionSummary(three, SessionLists::none(), "10:30").title, "3 sites open until 10:30");
}

} // namespace session_lists_tests
} // namespace
} // namespace mirelund::app
