#pragma once

#include <expected>
#include <optional>
#include <filesystem>
#include <string>
#include <string_view>

namespace mirelund::platform {

// The environment variable that names a sandbox root. Only a program's wiring reads it; everything else is
// handed a SystemRoot.
inline constexpr std::string_view kSystemRootVariable = "MIRELUND_ROOT";

enum class PathProblem { unknownPath, relativeRoot, invalidName };

struct PathError {
    PathProblem problem = PathProblem::unknownPath;
    std::string subject;

    [[nodiscard]] std::string describe() const;
    bool operator==(const PathError&) const = default;
};

// The folder that every system location is placed under: "/" for the real system, or a sandbox folder so
// that a daemon and its tests never touch the machine's own files. Always absolute and lexically normal.
class SystemRoot {
public:
    [[nodiscard]] static SystemRoot system();
    // Refuses a relative folder: the processes that share a root must agree on it whatever their working
    // directory.
    [[nodiscard]] static std::expected<SystemRoot, PathError> at(const std::filesystem::path& folder);
    // From the value of the root variable as the environment gives it: unset or empty means the real system.
    [[nodiscard]] static std::expected<SystemRoot, PathError> fromEnvironmentValue(const char* value);

    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }
    // `linuxPath` is an absolute Linux path such as "/etc/hosts"; the result is that path inside this root.
    [[nodiscard]] std::filesystem::path place(std::string_view linuxPath) const;

    bool operator==(const SystemRoot&) const = default;

private:
    explicit SystemRoot(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::filesystem::path folder_;
};

// Where a location that the shared constants spell in their platform's terms lives on Linux, under `root`:
//   "/private/etc/hosts", "/etc/hosts"                            -> /etc/hosts (one file under two names)
//   "/Library/Application Support/com.example.mirelund.daemon"   -> /var/lib/com.example.mirelund.daemon
//   "/Library/Application Support/com.example.mirelund.keeper"   -> /var/lib/com.example.mirelund.keeper
// A path inside one of the two support folders maps to the same name inside its Linux folder. Both folders
// keep their names and share a parent, so deriving the keeper's folder from the daemon's still works.
// Any other path, or one that steps out of its folder with "." or "..", is refused with `unknownPath`
// rather than passed through: a location missing from this table is a fault to fix here, not a file to
// create somewhere unplanned on the real system.
[[nodiscard]] std::expected<std::filesystem::path, PathError> linuxPath(std::string_view sharedPath,
                                                                        const SystemRoot& root);

// One file name: not empty, ".", "..", and no "/" or NUL.
[[nodiscard]] bool isPlainName(std::string_view name);

// A per-user base folder of the XDG rules: the environment's value (`xdgValue`, e.g. of XDG_CONFIG_HOME) when it
// is absolute (a relative one is to be ignored), else `home` / `belowHome` when home is absolute; nothing when
// neither gives an absolute folder. Both values as the environment gives them, possibly null.
[[nodiscard]] std::optional<std::filesystem::path> xdgBaseFolder(const char* xdgValue, const char* home,
                                                                 std::string_view belowHome);

// The user's Application Support folder: $XDG_DATA_HOME/mirelund, or $HOME/.local/share/mirelund when
// XDG_DATA_HOME is unset, empty or relative (relative values are to be ignored), inside `root`. The two
// arguments are the environment's values as given, so only a program's wiring reads the environment. Without
// an absolute home either, `unknownPath`: a relative folder would depend on the working directory.
[[nodiscard]] std::expected<std::filesystem::path, PathError>
userApplicationSupport(const SystemRoot& root, const char* xdgDataHome, const char* home);

// The Applications folder, where the application's bundle is installed ("/Applications" elsewhere): /opt,
// inside `root`.
[[nodiscard]] std::filesystem::path applicationsFolder(const SystemRoot& root);

// The runtime folder /run/mirelund holds the listening sockets and the doorbells, each kind in its own
// folder so that a watch on the doorbells never hears a socket. A name is one plain file name (no "/",
// not "." or ".."), else `invalidName`. Socket paths are limited to 107 bytes by the kernel; a deep
// sandbox root can exceed that, which the socket layer reports when it binds.
[[nodiscard]] std::filesystem::path runtimeFolder(const SystemRoot& root);
[[nodiscard]] std::expected<std::filesystem::path, PathError> socketPath(std::string_view serviceName,
                                                                         const SystemRoot& root);
[[nodiscard]] std::expected<std::filesystem::path, PathError> doorbellPath(std::string_view notificationName,
                                                                           const SystemRoot& root);

} // namespace mirelund::platform
