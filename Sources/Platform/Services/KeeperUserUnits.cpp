/*
 * Places systemd user units from the bundle and has the user's service manager act on them. Both
 * register functions go through placeUserUnits, which copies the files, then reloads the manager,
 * and stops at the first failure, so a unit is enabled only after its file is in place.
 * Registering and unregistering reach systemctl only through the `run` their caller passes in.
 */
#include "Platform/Services/KeeperUserUnits.h"

#include "Platform/Paths/SystemPaths.h"
#include "Platform/Services/Systemctl.h"

#include <chrono>
#include <fstream>
#include <span>
#include <sstream>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::array kKeeperUnits = {kKeeperService, kKeeperPath};
constexpr auto kSystemctlLimit = std::chrono::seconds(30);

[[nodiscard]] std::expected<void, UnitsError> copyUnit(const fs::path& from, const fs::path& to) {
    std::ifstream in(from, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // A source that could not be opened has already failed `in`. An empty one fails only `bytes`,
    // so it is copied as an empty file.
    if (!in) return std::unexpected(UnitsError{"read", from.string(), "cannot be read"});
    const auto beside = fs::path(to.string() + ".new");
    {
        std::ofstream out(beside, std::ios::binary | std::ios::trunc);
        out << bytes.str();
        // Flushing here brings out a write error, such as a full disk, before the rename can
        // replace the unit already in place.
        if (!out.flush()) return std::unexpected(UnitsError{"write", beside.string(), "cannot be written"});
    }
    std::error_code error;
    fs::rename(beside, to, error);
    if (error) return std::unexpected(UnitsError{"write", to.string(), error.message()});
    return {};
}

// Copies `units` from the bundle into the user's folder and has the user's manager read them again.
[[nodiscard]] std::expected<void, UnitsError> placeUserUnits(const fs::path& bundleUnits, const fs::path& userUnits,
                                                             std::span<const std::string_view> units,
                                                             const RunSystemctl& run) {
    std::error_code error;
    fs::create_directories(userUnits, error);
    if (error) return std::unexpected(UnitsError{"write", userUnits.string(), error.message()});
    for (const auto unit : units) {
        if (auto copied = copyUnit(bundleUnits / unit, userUnits / unit); !copied) return copied;
    }
    // Reloaded once, after the last copy, so that the enabling that follows works from the new
    // files and not from what the manager had loaded.
    return run({"daemon-reload"});
}

} // namespace

std::expected<void, UnitsError> registerKeeperUnits(const fs::path& bundleUnits, const fs::path& userUnits,
                                                    const RunSystemctl& run) {
    if (auto placed = placeUserUnits(bundleUnits, userUnits, kKeeperUnits, run); !placed) return placed;
    return run({"enable", "--now", std::string(kKeeperPath)});
}

std::expected<void, UnitsError> registerWidgetsUnit(const fs::path& bundleUnits, const fs::path& userUnits,
                                                    const RunSystemctl& run) {
    const std::array units{kWidgetsService};
    if (auto placed = placeUserUnits(bundleUnits, userUnits, units, run); !placed) return placed;
    return run({"enable", std::string(kWidgetsService)});
}

std::expected<void, UnitsError> unregisterKeeperUnits(const fs::path& userUnits, const RunSystemctl& run) {
    // The outcome is kept, not returned at once, so the files go even when disabling fails. A
    // failed removal is reported instead of it; a file already gone is no error.
    auto disabled = run({"disable", "--now", std::string(kKeeperPath)});
    for (const auto unit : kKeeperUnits) {
        std::error_code error;
        fs::remove(userUnits / unit, error);
        if (error) return std::unexpected(UnitsError{"remove", (userUnits / unit).string(), error.message()});
    }
    return disabled;
}

std::optional<fs::path> userUnitsFolder(const char* xdgConfigHome, const char* home) {
    auto config = xdgBaseFolder(xdgConfigHome, home, ".config");
    if (!config) return std::nullopt;
    return *config / "systemd" / "user";
}

std::expected<void, UnitsError> runUserSystemctl(const std::vector<std::string>& arguments) {
    // `--user` comes first, so {"daemon-reload"} runs as `--user daemon-reload`.
    std::vector<std::string> all{"--user"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::string output;
    return runSystemctl(all, kSystemctlLimit, output);
}

} // namespace mirelund::platform
