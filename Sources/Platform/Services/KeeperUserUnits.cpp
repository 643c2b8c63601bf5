#include "Platform/Services/KeeperUserUnits.h"

#include "Platform/Paths/SystemPaths.h"
#include "Platform/Process/Subprocess.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>
#include <csignal>
#include <fstream>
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
    if (!in) return std::unexpected(UnitsError{"read", from.string(), "cannot be read"});
    const auto beside = fs::path(to.string() + ".new");
    {
        std::ofstream out(beside, std::ios::binary | std::ios::trunc);
        out << bytes.str();
        if (!out.flush()) return std::unexpected(UnitsError{"write", beside.string(), "cannot be written"});
    }
    std::error_code error;
    fs::rename(beside, to, error);
    if (error) return std::unexpected(UnitsError{"write", to.string(), error.message()});
    return {};
}

} // namespace

std::expected<void, UnitsError> registerKeeperUnits(const fs::path& bundleUnits, const fs::path& userUnits,
                                                    const RunSystemctl& run) {
    std::error_code error;
    fs::create_directories(userUnits, error);
    if (error) return std::unexpected(UnitsError{"write", userUnits.string(), error.message()});
    for (const auto unit : kKeeperUnits) {
        if (auto copied = copyUnit(bundleUnits / unit, userUnits / unit); !copied) return copied;
    }
    if (auto reloaded = run({"daemon-reload"}); !reloaded) return reloaded;
    return run({"enable", "--now", std::string(kKeeperPath)});
}

std::expected<void, UnitsError> unregisterKeeperUnits(const fs::path& userUnits, const RunSystemctl& run) {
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
    std::vector<std::string> all{"--user"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const auto subject = fmt::format("systemctl {}", fmt::join(all, " "));
    auto process = Subprocess::spawn(fs::path("/usr/bin/systemctl"), all);
    if (!process) return std::unexpected(UnitsError{"run", subject, process.error().describe()});
    const auto ended = process->pumpUntil(PumpGoal::exited, std::chrono::steady_clock::now() + kSystemctlLimit);
    if (!ended || !*ended) {
        (void)process->signal(SIGKILL);
        (void)process->pumpUntil(PumpGoal::exited, std::chrono::steady_clock::now() + std::chrono::seconds(5));
        return std::unexpected(UnitsError{"run", subject, "did not finish"});
    }
    const auto& end = *process->termination();
    if (end.reason == TerminationReason::exit && end.status == 0) return {};
    return std::unexpected(UnitsError{"run", subject, fmt::format("ended with status {}", end.status)});
}

} // namespace mirelund::platform
