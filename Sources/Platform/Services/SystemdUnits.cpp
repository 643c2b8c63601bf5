#include "Platform/Services/SystemdUnits.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>

namespace mirelund::platform {
namespace {

// The files as the build read them from Packaging/systemd, name by name.
constexpr SystemdUnit kUnits[] = {
#include "ServiceUnitTexts.inc"
};

// Far larger than any of our units; a bigger file is not one of them.
constexpr std::size_t kUnitLimit = 64 * 1024;
// The daemon's service, whose sockets start it.
constexpr std::string_view kDaemonService = "com.example.mirelund.daemon.service";

[[nodiscard]] std::string reason(int error) { return std::generic_category().message(error); }

[[nodiscard]] std::expected<std::string, UnitsError> readUnit(const std::filesystem::path& path) {
    // Never through a link: the unit is this very file of the bundle or none.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(UnitsError{"read", path.string(), reason(errno)});
    struct stat status {};
    std::string bytes;
    std::expected<std::string, UnitsError> result;
    if (::fstat(fd, &status) != 0) {
        result = std::unexpected(UnitsError{"read", path.string(), reason(errno)});
    } else if (!S_ISREG(status.st_mode)) {
        result = std::unexpected(UnitsError{"read", path.string(), "not a regular file"});
    } else if (static_cast<std::size_t>(status.st_size) > kUnitLimit) {
        result = std::unexpected(UnitsError{"compare", path.string(), "not the unit this build ships"});
    } else {
        bytes.resize(kUnitLimit + 1);
        std::size_t filled = 0;
        for (ssize_t got = 1; got > 0 && filled < bytes.size(); filled += static_cast<std::size_t>(got)) {
            got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
            if (got < 0) {
                result = std::unexpected(UnitsError{"read", path.string(), reason(errno)});
                break;
            }
            if (got == 0) break;
        }
        bytes.resize(filled);
        if (result) result = std::move(bytes);
    }
    ::close(fd);
    return result;
}

// Writes `bytes` beside `path` and renames it into place, so the manager never reads half a unit.
[[nodiscard]] std::expected<void, UnitsError> writeUnit(const std::filesystem::path& path, std::string_view bytes) {
    const auto temporary = path.parent_path() / fmt::format(".{}.tmp", path.filename().string());
    (void)::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(UnitsError{"write", temporary.string(), reason(errno)});
    bool written = ::fchmod(fd, 0644) == 0;
    for (std::size_t done = 0; written && done < bytes.size();) {
        const auto wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        written = wrote > 0;
        if (written) done += static_cast<std::size_t>(wrote);
    }
    written = written && ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const int failure = written ? errno : error;
        (void)::unlink(temporary.c_str());
        return std::unexpected(UnitsError{"write", path.string(), reason(failure)});
    }
    return {};
}

[[nodiscard]] std::filesystem::path unitsFolder(const SystemRoot& root) { return root.place(kSystemUnitsFolder); }

[[nodiscard]] std::vector<std::string> systemctl(const SystemRoot& root, std::vector<std::string> arguments) {
    if (root != SystemRoot::system()) arguments.insert(arguments.begin(), "--root=" + root.folder().string());
    return arguments;
}

enum class UnitKinds { all, exceptSockets };

[[nodiscard]] std::vector<std::string> withUnits(std::vector<std::string> arguments, bool onlyEnabled,
                                                 UnitKinds kinds = UnitKinds::all) {
    for (const auto& unit : kUnits) {
        if (kinds == UnitKinds::exceptSockets && std::string_view(unit.name).ends_with(".socket")) continue;
        if (!onlyEnabled || unit.enabled) arguments.emplace_back(unit.name);
    }
    return arguments;
}

} // namespace

std::span<const SystemdUnit> daemonUnits() { return kUnits; }

// As systemd itself tells: its runtime folder exists only then.
bool systemdRunsThisComputer() { return ::access("/run/systemd/system", F_OK) == 0; }

std::string UnitsError::describe() const { return fmt::format("{} {}: {}", step, subject, reason); }

std::expected<void, UnitsError> registerUnits(const std::filesystem::path& bundleUnits, const SystemRoot& root,
                                              const RunSystemctl& run) {
    if (root == SystemRoot::system() && !systemdRunsThisComputer()) {
        return std::unexpected(UnitsError{"run", "systemd", std::string(kNeedsSystemd)});
    }
    // Every file is read and compared before any is written: a bundle with one foreign unit installs nothing.
    for (const auto& unit : kUnits) {
        const auto path = bundleUnits / unit.name;
        const auto bytes = readUnit(path);
        if (!bytes) return std::unexpected(bytes.error());
        if (*bytes != unit.contents) {
            return std::unexpected(UnitsError{"compare", path.string(), "not the unit this build ships"});
        }
    }
    const auto folder = unitsFolder(root);
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) return std::unexpected(UnitsError{"write", folder.string(), made.message()});
    for (const auto& unit : kUnits) {
        if (auto written = writeUnit(folder / unit.name, unit.contents); !written) return written;
    }
    if (root == SystemRoot::system()) {
        if (auto reloaded = run({"daemon-reload"}); !reloaded) return reloaded;
        // A daemon left running by an earlier registration, to finish its session, keeps its sockets, and the
        // manager refuses to start them again until it ends; its unit starts them when it stops.
        if (run({"is-active", "--quiet", std::string(kDaemonService)})) {
            if (auto enabled = run(withUnits({"enable"}, true)); !enabled) return enabled;
            return run(withUnits({"start"}, true, UnitKinds::exceptSockets));
        }
        return run(withUnits({"enable", "--now"}, true));
    }
    return run(systemctl(root, withUnits({"enable"}, true)));
}

std::expected<void, UnitsError> unregisterUnits(const SystemRoot& root, const RunSystemctl& run) {
    // Without a running manager there is nothing to stop or reload, and systemctl disables on the files alone,
    // where it is installed at all: the files go whatever it says.
    const bool system = root == SystemRoot::system();
    const bool live = system && systemdRunsThisComputer();
    const auto folder = unitsFolder(root);
    // Only units still installed can be disabled; one already gone needs nothing.
    std::vector<std::string> stopping;
    std::vector<std::string> leaving;
    for (const auto& unit : kUnits) {
        if (!unit.enabled || !std::filesystem::exists(folder / unit.name)) continue;
        const bool service = std::string_view(unit.name).ends_with(".service");
        (live && !service ? stopping : leaving).emplace_back(unit.name);
    }
    for (auto [how, names] : {std::pair{std::vector<std::string>{"disable", "--now"}, stopping},
                              std::pair{std::vector<std::string>{"disable"}, leaving}}) {
        if (names.empty()) continue;
        how.insert(how.end(), names.begin(), names.end());
        if (auto disabled = run(systemctl(root, std::move(how))); !disabled && (live || !system)) return disabled;
    }
    for (const auto& unit : kUnits) {
        const auto path = folder / unit.name;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            return std::unexpected(UnitsError{"remove", path.string(), reason(errno)});
        }
    }
    if (live) return run({"daemon-reload"});
    return {};
}

std::expected<void, UnitsError> registerFilterUnit(const std::filesystem::path& bundleUnits, const SystemRoot& root,
                                                   const RunSystemctl& run) {
    const auto path = bundleUnits / kFilterUnit;
    const auto bytes = readUnit(path);
    if (!bytes) return std::unexpected(bytes.error());
    const auto* unit = std::find_if(std::begin(kUnits), std::end(kUnits),
                                    [](const SystemdUnit& each) { return each.name == kFilterUnit; });
    if (unit == std::end(kUnits) || *bytes != unit->contents) {
        return std::unexpected(UnitsError{"compare", path.string(), "not the unit this build ships"});
    }
    const auto folder = unitsFolder(root);
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) return std::unexpected(UnitsError{"write", folder.string(), made.message()});
    if (auto written = writeUnit(folder / kFilterUnit, unit->contents); !written) return written;
    if (root == SystemRoot::system()) {
        if (auto reloaded = run({"daemon-reload"}); !reloaded) return reloaded;
    }
    return run(systemctl(root, {"enable", std::string(kFilterUnit)}));
}

std::vector<std::string> unitStateArguments(const SystemRoot& root) {
    return systemctl(root, withUnits({"list-unit-files", "--no-legend", "--no-pager"}, false));
}

} // namespace mirelund::platform
