/*
 * Checks how an update feed is read and how one update is chosen from it, along with the version
 * ordering and the URL splitting. A single feed serves both the parsing and the choosing tests:
 * its items differ in channel, signature and version style, so each expected choice rests on a
 * different item being ruled out.
 */
#include "Platform/Updates/Appcast.h"
#include "Platform/Updates/UrlComponents.h"

#include <gtest/gtest.h>

namespace mirelund::platform {
namespace {

// The unsigned item has the highest version, 999, so it would win the choices below if it were
// kept.
constexpr std::string_view kAppcastTestFeed = R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:x="https://mirelund.example/xml/appcast"><channel>
  <item><title>2.4</title><x:version>240</x:version><x:shortVersion>2.4</x:shortVersion>
    <enclosure url="https://u.example/240.tgz" length="12" x:edSignature="AAAA"/></item>
  <item><title>2.5 beta</title><x:version>250</x:version><x:channel>staging</x:channel><x:criticalUpdate/>
    <enclosure url="https://u.example/250.tgz" x:edSignature="BBBB"/></item>
  <item><title>unsigned</title><x:version>999</x:version><enclosure url="https://u.example/999.tgz"/></item>
  <item><title>no display version</title><x:version>2.3.9</x:version>
    <enclosure url="https://u.example/239.tgz" x:edSignature="CCCC"/></item>
</channel></rss>)";

TEST(AppcastReading, ItemsCarryTheirVersionsChannelAndSignatureAndUnsignedOnesArePassedOver) {
    const auto items = parseAppcast(kAppcastTestFeed);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 3U);
    EXPECT_EQ((*items)[0],
              (AppcastItem{"2.4", "240", "2.4", std::nullopt, false, "https://u.example/240.tgz", 12, "AAAA"}));
    EXPECT_EQ((*items)[1].channel, "staging");
    EXPECT_TRUE((*items)[1].isCritical);
    // Without a shortVersion the display version falls back to the version itself.
    EXPECT_EQ((*items)[2].displayVersionString, "2.3.9");
    for (const auto* broken : {"", "not xml", "<rss><nochannel/></rss>",
                               "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"b\">]><rss>&a;</rss>"}) {
        SCOPED_TRACE(broken);
        const auto parsed = parseAppcast(broken);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().code, UpdateError::Code::feedUnreadable);
    }
}

TEST(AppcastReading, TheBestItemIsTheNewestOnAnAllowedChannelNewerThanTheRunningBuild) {
    const auto items = *parseAppcast(kAppcastTestFeed);
    const std::set<std::string> none, staging{"staging"};
    EXPECT_EQ(bestAppcastItem(items, "230", none)->versionString, "240");
    EXPECT_EQ(bestAppcastItem(items, "230", staging)->versionString, "250");
    // The last argument names a version to pass over: without 240, 2.3.9 is the next one newer
    // than 2.3.1.
    EXPECT_EQ(bestAppcastItem(items, "2.3.1", none, "240")->versionString, "2.3.9");
    // Here 2.3.9 does not help, because its first part, 2, is below 230.
    EXPECT_EQ(bestAppcastItem(items, "230", none, "240"), std::nullopt);
    EXPECT_EQ(bestAppcastItem(items, "240", none), std::nullopt);
}

TEST(AppcastReading, VersionsCompareAsReleasesAreNumbered) {
    // Parts compare as numbers, so 10 beats 9 and 007 equals 7; a number outranks a word, and a
    // longer version beats its own prefix.
    const std::tuple<const char*, const char*, int> cases[] = {
        {"2.10", "2.9", 1}, {"240", "99", 1},     {"2.4", "2.4", 0},       {"2.4", "2.4.1", -1},
        {"007", "7", 0},    {"2.0", "2.beta", 1}, {"1.0b2", "1.0b10", -1},
    };
    for (const auto& [left, right, order] : cases) {
        SCOPED_TRACE(std::string(left) + " vs " + right);
        EXPECT_EQ(compareVersions(left, right), order);
        EXPECT_EQ(compareVersions(right, left), -order);
    }
}

TEST(UrlComponentsSplitting, PartsAreKeptAsWritten) {
    const auto parts = UrlComponents::parse("HTTPS://me:pw@[::1]:8443/a%20b?q=1#top");
    ASSERT_TRUE(parts);
    // Nothing is normalized: the scheme keeps its capitals, the host its brackets, the path its
    // %20, and the port stays text.
    EXPECT_EQ(*parts, (UrlComponents{"HTTPS", "me", "pw", "[::1]", "8443", "/a%20b", "q=1", "top"}));
    EXPECT_TRUE(isLoopbackHost(*parts->host));
    // In order: an unclosed bracket, a letter in the port, a scheme starting with a digit, a space
    // in the host, a broken percent escape and a non-ASCII host.
    for (const auto* bad :
         {"http://[::1/", "http://host:12a/", "1http://x/", "http://a b/", "http://x/%zz", "http://é/"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(UrlComponents::parse(bad), std::nullopt);
    }
}

} // namespace
} // namespace mirelund::platform
