// Private Relay's state as read from the network-service-proxy preferences: the status dictionary found in the
// archive inside the file, every other form unreadable.

#include "DaemonClient/PrivateRelayClient.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <string>

namespace mirelund::app {
namespace {

using RelayKind = PrivateRelayStatus::Kind;

// Encodes three bytes at a time into four digits and fills a short last group with '='. The one
// byte "M" (0x4D) becomes the triple 0x4D0000, whose first two digits are 19 and 16, which gives
// "TQ==".
[[nodiscard]] std::string relayBase64(const std::string& bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t taken = std::min<std::size_t>(3, bytes.size() - at);
        unsigned triple = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            // The cast keeps a byte from 0x80 up from being sign-extended, which would overwrite
            // the bytes already shifted in. Places past the end count as zero.
            triple = triple << 8 | (i < taken ? static_cast<unsigned char>(bytes[at + i]) : 0u);
        }
        for (std::size_t digit = 0; digit < 4; ++digit) {
            // A group of n bytes needs n + 1 digits, hence `digit <= taken`; the rest is padding.
            text += digit <= taken ? kDigits[(triple >> (18 - 6 * digit)) & 63] : '=';
        }
    }
    return text;
}

// Serves twice for one file: around the archive and around the preferences that carry the archive.
[[nodiscard]] std::string relayPlist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

// The file as the system keeps it: the archive's objects as `objects`, inside the manager's info.
[[nodiscard]] std::string relayPreferences(const std::string& objects) {
    // The archive is a complete property list of its own. An XML property list holds data as
    // base64, so the archive is encoded before it goes into the outer one.
    const auto archive = relayPlist("<dict><key>$objects</key><array>" + objects + "</array></dict>");
    return relayPlist("<dict><key>NSPServiceStatusManagerInfo</key><data>" + relayBase64(archive) + "</data></dict>");
}

// Writes both keys by which a status dictionary is known: the case below that has only
// PrivacyProxyServiceStatus is expected to be unreadable. `more` adds further keys at the end.
[[nodiscard]] std::string relayStatus(const std::string& value, const std::string& more = {}) {
    return "<dict><key>PrivacyProxyServiceStatus</key>" + value + "<key>PrivacyProxyNetworkStatuses</key><array/>" +
           more + "</dict>";
}

[[nodiscard]] PrivateRelayStatus relayRead(const std::string& file) {
    return PrivateRelay::status(std::as_bytes(std::span(file.data(), file.size())));
}

TEST(PrivateRelayReading, FindsTheStatusDictionaryAndMapsItsNumber) {
    // The number 1 means active and 5 standing down; 0, 2 and -3 are kept as they are under
    // `other`. An expected `{}` is the default status, which stands for unreadable. In the start
    // date case the dated dictionary with 5 comes first, so taking the first one found would give
    // standing down where active is wanted.
    const struct {
        const char* name;
        std::string file;
        PrivateRelayStatus status;
    } cases[] = {
        {"active", relayPreferences("<string>$null</string>" + relayStatus("<integer>1</integer>")),
         PrivateRelayStatus::of(RelayKind::active)},
        {"standing down", relayPreferences(relayStatus("<integer>5</integer>")),
         PrivateRelayStatus::of(RelayKind::standingDown)},
        {"off", relayPreferences(relayStatus("<integer>0</integer>")), PrivateRelayStatus::other(0)},
        {"another number", relayPreferences(relayStatus("<integer>2</integer>")), PrivateRelayStatus::other(2)},
        {"a negative number", relayPreferences(relayStatus("<integer>-3</integer>")), PrivateRelayStatus::other(-3)},
        {"the dictionary without a start date wins",
         relayPreferences(
             relayStatus("<integer>5</integer>", "<key>PrivacyProxyServiceStatusStartDate</key><real>1</real>") +
             relayStatus("<integer>1</integer>")),
         PrivateRelayStatus::of(RelayKind::active)},
        {"a text for the status", relayPreferences(relayStatus("<string>1</string>")), {}},
        {"no status dictionary",
         relayPreferences("<dict><key>PrivacyProxyServiceStatus</key><integer>1</integer></dict>"),
         {}},
        {"info that is not data", relayPlist("<dict><key>NSPServiceStatusManagerInfo</key><dict/></dict>"), {}},
        {"not a property list", "{\"NSPServiceStatusManagerInfo\": 1}", {}},
        {"empty", "", {}},
    };
    // Neither broken input nor an empty file may throw; both have to come back as a status.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(relayRead(c.file), c.status);
    }
}

TEST(PrivateRelayReading, OnlyARunningRelayHidesTheBrowserAndAMissingFileIsUnreadable) {
    EXPECT_TRUE(PrivateRelayStatus::of(RelayKind::active).hidesSafariFromBlocking());
    // An unreadable state counts as not hiding, just like a relay that stands down or reports
    // another number.
    for (const auto& status : {PrivateRelayStatus::of(RelayKind::standingDown), PrivateRelayStatus::other(1000),
                               PrivateRelayStatus::of(RelayKind::unreadable)}) {
        EXPECT_FALSE(status.hidesSafariFromBlocking());
    }
    platform::testing::TempRoot home;
    const auto file = PrivateRelay::preferencesURL(home.path());
    EXPECT_EQ(file, home / "Library/Preferences/com.apple.networkserviceproxy.plist");
    // Not even the folder exists yet, and the answer is the default status, not an error.
    EXPECT_EQ(PrivateRelay::current(file), PrivateRelayStatus{});
    std::filesystem::create_directories(file.parent_path());
    // The same path gives another answer once the file is there, so the state is read from disk at
    // each call.
    platform::testing::writeFile(file, relayPreferences(relayStatus("<integer>1</integer>")));
    EXPECT_EQ(PrivateRelay::current(file), PrivateRelayStatus::of(RelayKind::active));
}

} // namespace
} // namespace mirelund::app
