// The user units the application registers, on a temp folder with a recording systemctl: each is copied from
// the bundle byte for byte, the manager reloads, and only then is the unit enabled; a unit missing from the
// bundle stops it before systemctl runs.

#include "Platform/Services/KeeperUserUnits.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace mirelund::platform {
namespace {

using UnitCalls = std::vector<std::vector<std::string>>;
using UnitRegistering = std::expected<void, UnitsError> (*)(const std::filesystem::path&, const std::filesystem::path&,
                                                            const RunSystemctl&);

TEST(UserUnitsRegistration, CopiesReloadsAndThenEnables) {
    const struct {
        const char* name;
        UnitRegistering registering;
        std::vector<std::string_view> units;
        UnitCalls calls;
    } cases[] = {
        {"keeper",
         &registerKeeperUnits,
         {kKeeperService, kKeeperPath},
         {{"daemon-reload"}, {"enable", "--now", std::string(kKeeperPath)}}},
        {"widgets",
         &registerWidgetsUnit,
         {kWidgetsService},
         {{"daemon-reload"}, {"enable", std::string(kWidgetsService)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempRoot folder;
        std::filesystem::create_directories(folder / "bundle");
        for (const auto unit : c.units)
            testing::writeFile(folder / "bundle" / unit, "[Unit]\nDescription=" + std::string(unit) + "\n");
        UnitCalls calls;
        const RunSystemctl recording =
            [&calls](const std::vector<std::string>& arguments) -> std::expected<void, UnitsError> {
            calls.push_back(arguments);
            return {};
        };
        ASSERT_TRUE(c.registering(folder / "bundle", folder / "user/systemd/user", recording));
        EXPECT_EQ(calls, c.calls);
        for (const auto unit : c.units) {
            std::ifstream copied(folder / "user/systemd/user" / unit);
            std::stringstream bytes;
            bytes << copied.rdbuf();
            EXPECT_EQ(bytes.str(), "[Unit]\nDescription=" + std::string(unit) + "\n");
        }

        testing::TempRoot empty;
        calls.clear();
        const auto missing = c.registering(empty / "bundle", empty / "user", recording);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().step, "read");
        EXPECT_EQ(calls, UnitCalls{});
    }
}

} // namespace
} // namespace mirelund::platform
