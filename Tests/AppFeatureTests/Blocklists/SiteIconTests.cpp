/*
 * A site's row shows the picture of the first matching name, or else a letter on the list's tint.
 * The names tried run from the whole host down to its registrable domain, and the letter comes
 * from that domain. The first test fixes these name rules in a table, and the second follows them
 * through the rows, recording which names are asked for and in what order.
 */
#include "AppFeature/Blocklists/SiteIcon.h"
#include "AppFeature/Blocklists/SiteRow.h"
#include "AppFeatureTests/Blocklists/BlocklistFixtures.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

using testing::makeList;

TEST(SiteIcon, CandidatesAndLettersOfHostNames) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* host;
        const char* registrable;
        // One label is dropped from the left at a time, and a trailing dot is left off: "a.b.c."
        // gives a.b.c and then b.c. An empty host still gives one candidate, the empty name.
        Names candidates;
        // This is text and not a single char because one letter can take several: a leading sharp
        // s becomes "SS", and an e keeps its combining accent. An empty host gives "?".
        const char* letter;
    };
    const Case cases[] = {
        {"shop.example.com", "example.com", {"shop.example.com", "example.com"}, "E"},
        {"a.b.example.com", "example.com", {"a.b.example.com", "b.example.com", "example.com"}, "E"},
        {"example.com", "example.com", {"example.com"}, "E"},
        {"shop.example.co.uk", "example.co.uk", {"shop.example.co.uk", "example.co.uk"}, "E"},
        {"m.example.co.uk", "example.co.uk", {"m.example.co.uk", "example.co.uk"}, "E"},
        {"example.co.uk", "example.co.uk", {"example.co.uk"}, "E"},
        {"foo.example.gov.uk", "example.gov.uk", {"foo.example.gov.uk", "example.gov.uk"}, "E"},
        {"shop.example.co", "example.co", {"shop.example.co", "example.co"}, "E"},
        {"news.zeit.xy.de", "xy.de", {"news.zeit.xy.de", "zeit.xy.de", "xy.de"}, "X"},
        {"192.168.0.1", "192.168.0.1", {"192.168.0.1"}, "1"},
        {"1a.example.com", "example.com", {"1a.example.com", "example.com"}, "E"},
        {"www.example.com.", "example.com", {"www.example.com", "example.com"}, "E"},
        {"a.b.c.", "b.c", {"a.b.c", "b.c"}, "B"},
        {"example.com.", "example.com.", {"example.com", "com"}, "E"},
        {"", "", {""}, "?"},
        {"stra\u00DFe.example.de.", "example.de", {"stra\u00DFe.example.de", "example.de"}, "E"},
        {"\u00DFtrasse.de", "\u00DFtrasse.de", {"\u00DFtrasse.de"}, "SS"},
        {"e\u0301cole.fr", "e\u0301cole.fr", {"e\u0301cole.fr"}, "E\u0301"},
        {"x", "x", {"x"}, "X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(SiteIcons::registrableDomain(c.host), c.registrable);
        EXPECT_EQ(SiteIcons::candidates(c.host), c.candidates);
        EXPECT_EQ(SiteIcons::letter(c.host), c.letter);
    }
}

TEST(SiteRows, UseTheFirstCandidateWithAnImageElseALetterOnTheListsTint) {
    const IconImage exampleIcon{std::make_shared<const std::string>("example")};
    std::vector<std::string> asked;
    const SiteImageLookup lookup = [&](std::string_view domain) -> std::optional<IconImage> {
        // Recording each question lets the test see where the search stops, not only what it
        // found.
        asked.emplace_back(domain);
        if (domain == "example.com") return exampleIcon;
        return std::nullopt;
    };
    auto list = makeList("Shopping", {"a.b.example.com", "shop.other.org"});
    EXPECT_EQ(siteRows(list, lookup),
              (std::vector<SiteRow>{{"a.b.example.com", SiteIcons::Image{exampleIcon}},
                                    {"shop.other.org", SiteIcons::Letter{"O", ListTint::teal}}}));
    // The first site stops at its third name, which has a picture. The second runs through both of
    // its names before it falls back to the letter O.
    EXPECT_EQ(asked, (std::vector<std::string>{"a.b.example.com", "b.example.com", "example.com", "shop.other.org",
                                               "other.org"}));

    // Rows are told apart by their badges' tints and by whether an app has an icon at all.
    EXPECT_NE((SiteRow{"x.com", SiteIcons::Letter{"X", ListTint::blue}}),
              (SiteRow{"x.com", SiteIcons::Letter{"X", ListTint::mint}}));
    const AppRule rule{"org.vendor.chat", "A1B2C3D4E5", "Chat"};
    EXPECT_NE((AppRow{rule, exampleIcon}), (AppRow{rule, std::nullopt}));
    // The bytes are equal but sit in another object, so images compare by identity and not by
    // content.
    EXPECT_NE((AppRow{rule, exampleIcon}), (AppRow{rule, IconImage{std::make_shared<const std::string>("example")}}));

    list.apps = {rule, {"org.vendor.unknown", "A1B2C3D4E5", "Unknown"}};
    const AppIconLookup icons = [&](std::string_view bundleID) -> std::optional<IconImage> {
        if (bundleID == "org.vendor.chat") return exampleIcon;
        return std::nullopt;
    };
    // An app without an icon keeps its row and its place, with the icon left empty.
    EXPECT_EQ(appRows(list, icons), (std::vector<AppRow>{{rule, exampleIcon}, {list.apps[1], std::nullopt}}));
}

} // namespace
} // namespace mirelund::app
