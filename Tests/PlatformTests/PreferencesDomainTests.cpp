/*
 * Checks that one key can be read from an application's JSON preferences file, and that a file
 * which is missing, damaged, too large or not a regular file reads as holding no value rather than
 * as an error. The files lie in a temporary folder, except in the last test, which only works out
 * a path from the environment.
 */
#include "Platform/Preferences/PreferencesDomain.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace mirelund::platform {
namespace {

TEST(PreferencesDomain, ReadsAKeyAsStoredAndAnythingUnreadableAsAnEmptyDomain) {
    struct Case {
        const char* name;
        std::string contents;
        std::optional<nlohmann::json> updateRelaunch;
    };
    // The last two cases hold a valid `true` for the key, so depth or size alone must turn them
    // away: 100 arrays inside the object, and padding that by itself fills the limit.
    const Case cases[] = {
        {"a Boolean", R"({"updateRelaunch":true,"other":1})", true},
        {"a number, as stored", R"({"updateRelaunch":1})", 1},
        {"no such key", R"({"other":true})", std::nullopt},
        {"not an object", R"([true])", std::nullopt},
        {"malformed", R"({"updateRelaunch":tru)", std::nullopt},
        {"nested too deeply", R"({"updateRelaunch":true,"deep":)" + std::string(100, '[') + std::string(100, ']') + "}",
         std::nullopt},
        {"larger than any preferences",
         R"({"updateRelaunch":true,"pad":")" + std::string(PreferencesDomain::maxFileBytes, 'x') + "\"}", std::nullopt},
    };
    testing::TempRoot root;
    const PreferencesDomain domain(root / "com.example.mirelund.app.json");
    EXPECT_EQ(domain.read("updateRelaunch"), std::nullopt) << "no file";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One domain object reads every case, so a value remembered from an earlier read would
        // fail the next.
        testing::writeFile(domain.file(), c.contents);
        EXPECT_EQ(domain.read("updateRelaunch"), c.updateRelaunch);
    }
}

TEST(PreferencesDomain, AFifoInThePlaceOfTheFileDoesNotStallTheReader) {
    testing::TempRoot root;
    const PreferencesDomain domain(root / "com.example.mirelund.app.json");
    // Opening a FIFO to read normally blocks until someone opens it to write, and nobody does
    // here.
    ASSERT_EQ(::mkfifo(domain.file().c_str(), 0644), 0);
    EXPECT_EQ(domain.read("updateRelaunch"), std::nullopt);
}

TEST(PreferencesDomain, AnApplicationsDomainLiesInTheUsersConfigurationFolder) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    ::setenv("XDG_CONFIG_HOME", "/home/someone/.config-elsewhere", 1);
    EXPECT_EQ(PreferencesDomain::ofApplication("com.example.mirelund.app").file(),
              "/home/someone/.config-elsewhere/com.example.mirelund.app.json");
    if (saved) ::setenv("XDG_CONFIG_HOME", saved, 1); else ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace mirelund::platform
