#include "AppFeature/Updates/UpdateFeed.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace mirelund::app {
namespace {

struct UpdateFeedCase {
    const char* name;
    std::optional<std::string> override;
    bool onThisMac;
};

const UpdateFeedCase kFeedChoices[] = {
    {"absent", std::nullopt, false},
    {"empty", "", false},
    {"not an address", "not an address", false},
    {"http on 127.0.0.1 with port and path", "http://127.0.0.1:8080/appcast.xml", true},
    {"https on 127.0.0.1", "https://127.0.0.1/feed?x=1", true},
    {"bracketed IPv6 loopback with port", "http://[::1]:8443/appcast.xml", true},
    {"scheme in capitals", "HTTP://127.0.0.1:8080/Feed.xml", true},
    {"127.0.0.2", "http://127.0.0.2/appcast.xml", false},
    {"::2", "http://[::2]/appcast.xml", false},
    {"localhost", "http://localhost/appcast.xml", false},
    {"file address", "file://127.0.0.1/tmp/appcast.xml", false},
    {"ftp", "ftp://127.0.0.1/appcast.xml", false},
    {"user name", "http://me@127.0.0.1/appcast.xml", false},
    {"password", "http://me:secret@127.0.0.1/appcast.xml", false},
    {"empty user and password", "http://:@127.0.0.1/appcast.xml", false},
    {"empty user", "http://@127.0.0.1/appcast.xml", false},
    {"no scheme", "127.0.0.1:8080/appcast.xml", false},
    {"unbracketed IPv6", "http://::1/appcast.xml", false},
    {"percent-encoded host", "http://127%2E0.0.1/appcast.xml", false},
    {"port that is not digits", "http://127.0.0.1:http/appcast.xml", false},
    {"space inside", "http://127.0.0.1/app cast.xml", false},
    {"product host", "https://updates.mirelund.example/appcast.xml", false},
};

TEST(UpdateFeedChoice, OnlyAPlainLoopbackWebAddressSelectsATestFeedKeptExactlyAsWritten) {
    for (const auto& c : kFeedChoices) {
        SCOPED_TRACE(c.name);
        const auto feed = UpdateFeed::choosing(c.override);
        if (c.onThisMac) {
            EXPECT_EQ(feed, UpdateFeed::thisMac(*c.override));
            EXPECT_EQ(feed.url(), *c.override);
        } else {
            EXPECT_EQ(feed, UpdateFeed::ours());
            EXPECT_EQ(feed.url(), UpdateFeed::ourURL());
        }
    }
}

TEST(UpdateFeedChoice, TheProductFeedIsHttpsAndTheHostsAreTheTwoLoopbackLiterals) {
    EXPECT_TRUE(UpdateFeed::ourURL().starts_with("https://"));
    EXPECT_EQ(UpdateFeed::hostsOnThisMac(), (std::set<std::string>{"127.0.0.1", "::1"}));
    EXPECT_EQ(UpdateFeed::overrideKey, "MirelundFeedURL");
}

struct AppcastBuildCase {
    const char* version;
    std::optional<std::int64_t> build;
};

const AppcastBuildCase kBuildReadings[] = {
    {"230", 230},
    {"+230", 230},
    {"-4", -4},
    {"0007", 7},
    {"9223372036854775807", INT64_MAX},
    {"-9223372036854775808", INT64_MIN},
    {"9223372036854775808", std::nullopt},
    {"2.3", std::nullopt},
    {" 230", std::nullopt},
    {"230 ", std::nullopt},
    {"", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    {"+-4", std::nullopt},
    {"٣", std::nullopt},
    {"0x10", std::nullopt},
};

TEST(AppcastEntryReading, TheBuildIsAWholeDecimalNumberOrThereIsNoEntry) {
    for (const auto& c : kBuildReadings) {
        SCOPED_TRACE(c.version);
        const auto entry = AppcastEntry::reading(c.version, "2.3", true);
        if (!c.build) {
            EXPECT_EQ(entry, std::nullopt);
            continue;
        }
        EXPECT_EQ(entry, (AppcastEntry{*c.build, "2.3", true}));
    }
}

TEST(AppcastEntryReading, EntriesDifferByDisplayVersionAlone) {
    EXPECT_NE(AppcastEntry::reading("230", "2.3", false), AppcastEntry::reading("230", "2.3.0", false));
}

} // namespace
} // namespace mirelund::app
