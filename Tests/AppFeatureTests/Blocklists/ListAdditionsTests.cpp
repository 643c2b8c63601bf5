#include "AppFeature/Blocklists/ListAdditions.h"
#include "AppFeatureTests/Blocklists/BlocklistFixtures.h"
#include "MirelundCore/Coding/Json.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

using testing::makeList;
using testing::numberedDomains;

std::vector<std::string> with(std::vector<std::string> domains, std::initializer_list<std::string> more) {
    domains.insert(domains.end(), more);
    return domains;
}

TEST(ListAdditions, AddsTheEmbedDomainToMatchingVideoListsOnly) {
    const std::vector<std::string> full499 = with(numberedDomains(498), {"youtube.com"});
    struct Case {
        const char* name;
        Blocklist list;
        std::vector<std::string> after; // the domains afterwards
        bool relinkOwed;
    };
    const Case cases[] = {
        {"behind the short link",
         makeList("Video", {"youtube.com", "youtu.be", "vimeo.com"}),
         {"youtube.com", "youtu.be", "youtube-nocookie.com", "vimeo.com"},
         true},
        {"short link in mixed case",
         makeList("Video", {"YouTube.com", "YouTu.be", "vimeo.com"}),
         {"YouTube.com", "YouTu.be", "youtube-nocookie.com", "vimeo.com"},
         true},
        {"no short link: at the end",
         makeList("Video", {"vimeo.com", "youtube.com"}),
         {"vimeo.com", "youtube.com", "youtube-nocookie.com"},
         true},
        {"main domain gone", makeList("Video", {"youtu.be", "vimeo.com"}), {"youtu.be", "vimeo.com"}, false},
        {"renamed list", makeList("video", {"youtube.com", "youtu.be"}), {"youtube.com", "youtu.be"}, false},
        {"trailing space in name", makeList("Video ", {"youtube.com"}), {"youtube.com"}, false},
        {"already at the limit", makeList("Video", with(numberedDomains(499), {"youtube.com"})),
         with(numberedDomains(499), {"youtube.com"}), false},
        {"one below the limit", makeList("Video", full499), with(full499, {"youtube-nocookie.com"}), true},
        {"already holds it",
         makeList("Video", {"youtube-nocookie.com", "youtube.com"}),
         {"youtube-nocookie.com", "youtube.com"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = ListAdditions::apply(ListAdditions::all(), {c.list});
        ASSERT_EQ(outcome.lists.size(), 1u);
        EXPECT_EQ(outcome.lists[0].domains, c.after);
        EXPECT_EQ(outcome.relinkOwed, c.relinkOwed);
    }

    EXPECT_EQ(ListAdditions::apply({}, {makeList("Video", {"youtube.com"})}).relinkOwed, false);
    auto two = ListAdditions::apply(ListAdditions::all(),
                                    {makeList("Video", {"youtube.com"}), makeList("News", {"youtube.com"}, {}, 2),
                                     makeList("Video", {"youtube.com"}, {}, 3)});
    EXPECT_EQ(two.lists[0].domains.size(), 2u);
    EXPECT_EQ(two.lists[1].domains.size(), 1u);
    EXPECT_EQ(two.lists[2].domains.size(), 2u);
}

TEST(ListAdditionsRecord, WritesIdsSortedAndRequiresBothKeys) {
    const ListAdditionsRecord record{{"b-second", "a-first"}, true};
    EXPECT_EQ(encodeJsonText(record, {KeyOrder::sorted, Layout::pretty}),
              "{\n  \"done\": [\n    \"a-first\",\n    \"b-second\"\n  ],\n  \"relinkOwed\": true\n}");
    EXPECT_EQ(decodeJsonText<ListAdditionsRecord>(encodeJsonText(record)), record);

    struct Reject {
        const char* json;
        const char* error;
    };
    const Reject rejects[] = {
        {R"({"done":[]})", "missing key at relinkOwed"},
        {R"({"relinkOwed":false})", "missing key at done"},
        {R"({"done":"x","relinkOwed":false})", "expected array at done"},
        {R"({"done":[],"relinkOwed":1})", "expected boolean at relinkOwed"},
    };
    for (const auto& c : rejects) {
        SCOPED_TRACE(c.json);
        auto decoded = decodeJsonText<ListAdditionsRecord>(c.json);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().describe(), c.error);
    }
}

} // namespace
} // namespace mirelund::app
