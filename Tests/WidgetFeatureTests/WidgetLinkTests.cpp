/*
 * Checks the widget's link format in both directions. The first test reads a table of addresses,
 * most of which must be refused, and the second writes links and reads them back. Reading is
 * strict about scheme, host, token and arm, but lenient about the rest of a start link.
 */
#include "WidgetFeature/WidgetLink.h"

#include <gtest/gtest.h>

namespace mirelund::widget {
namespace {

// Upper case matters here: url() writes the arm this way, while reading takes either case.
constexpr const char* kLinkArm = "6B1E2A4C-0D3F-4E5A-9B8C-7D6E5F4A3B2C";

TEST(WidgetLink, ReadsOnlyExactWidgetLinks) {
    const auto arm = *Uuid::parse(kLinkArm);
    struct Case {
        std::string address;
        std::optional<WidgetLink> link;
    };
    const std::string id = kLinkArm;
    // "now" must match exactly, so even a bare "?" is refused. For "start" the order of the items
    // is free, the first token wins over a repeated one, and a path, unknown items and a fragment
    // are ignored. The token is percent-decoded, so "a%2Fb" gives "a/b", and a broken escape such
    // as "%zz" refuses the whole link.
    const Case cases[] = {
        {"mirelund://now", WidgetLink::now()},
        {"mirelund://now?x=1", std::nullopt},
        {"mirelund://now?", std::nullopt},
        {"Mirelund://now", std::nullopt},
        {"mirelund://Now", std::nullopt},
        {"mirelund://start?token=T&arm=" + id, WidgetLink::start("T", arm)},
        {"mirelund://start?arm=" + id + "&token=T", WidgetLink::start("T", arm)},
        {"mirelund://start?arm=6b1e2a4c-0d3f-4e5a-9b8c-7d6e5f4a3b2c&token=T", WidgetLink::start("T", arm)},
        {"mirelund://start?token=T1&token=T2&arm=" + id, WidgetLink::start("T1", arm)},
        {"mirelund://start/path?token=a%2Fb&arm=" + id + "&x#frag", WidgetLink::start("a/b", arm)},
        {"mirelund://start?token=&arm=" + id, std::nullopt},
        {"mirelund://start?token&arm=" + id, std::nullopt},
        {"mirelund://start?token=T", std::nullopt},
        {"mirelund://start?token=T&arm=not-an-id", std::nullopt},
        {"mirelund://start?token=%zz&arm=" + id, std::nullopt},
        {"mirelund://start", std::nullopt},
        {"mirelund://stop?token=T&arm=" + id, std::nullopt},
        {"mirelund://user@start?token=T&arm=" + id, std::nullopt},
        {"mirelund:start?token=T&arm=" + id, std::nullopt},
        {"https://now", std::nullopt},
        {"file:///", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(WidgetLink::read(c.address), c.link);
    }
}

TEST(WidgetLink, WritesAddressesThatReadBackAsTheSameLink) {
    const auto arm = *Uuid::parse("6b1e2a4c-0d3f-4e5a-9b8c-7d6e5f4a3b2c");
    const auto start = WidgetLink::start("0123456789abcdef0123456789abcdef", arm);
    EXPECT_EQ(start.url(), "mirelund://start?token=0123456789abcdef0123456789abcdef&arm=" + std::string(kLinkArm));
    // The token "a b&c=d" holds the query's own separators. Unless they are escaped on writing, it
    // would read back cut off at the "&".
    for (const auto& link : {start, WidgetLink::now(), WidgetLink::start("a b&c=d", arm)}) {
        const auto url = link.url();
        // Must stop the test on failure, since the next line dereferences the optional.
        ASSERT_TRUE(url);
        EXPECT_EQ(WidgetLink::read(*url), link) << *url;
    }
    EXPECT_EQ(WidgetLink::now().url(), "mirelund://now");
    // No address, rather than one that would not come back as this link.
    EXPECT_EQ(WidgetLink::start("", arm).url(), std::nullopt);
    EXPECT_EQ(WidgetLink::start(std::string("a\nb"), arm).url(), std::nullopt);
}

} // namespace
} // namespace mirelund::widget
