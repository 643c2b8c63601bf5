/*
 * Turns locations spelled in shared or Linux terms into paths under a SystemRoot. Results go
 * through SystemRoot::place, which puts an absolute Linux path below the root's folder, so a
 * sandbox and the real system take the same route. Names and paths given by callers are checked
 * step by step before they are joined, and a refusal comes back as a PathError holding the
 * offending text. Everything works on text alone; no file is looked up.
 */
#include "Platform/Paths/SystemPaths.h"

#include <fmt/format.h>

#include <optional>

namespace mirelund::platform {
namespace {

struct Place {
    std::string_view shared;
    std::string_view target;
    bool holdsFiles; // paths inside the folder map to the same names inside its Linux place
};

// A place with `holdsFiles` false matches only its exact spelling, so "/etc/hosts/x" is refused.
constexpr Place kPlaces[] = {
    {"/private/etc/hosts", "/etc/hosts", false},
    {"/etc/hosts", "/etc/hosts", false},
    {"/Library/Application Support/com.example.mirelund.daemon", "/var/lib/com.example.mirelund.daemon", true},
    {"/Library/Application Support/com.example.mirelund.keeper", "/var/lib/com.example.mirelund.keeper", true},
};

constexpr std::string_view kRuntimeFolder = "/run/mirelund";

// The part of `path` below `folder`, when every step of it is a plain name.
[[nodiscard]] std::optional<std::string_view> inside(std::string_view path, std::string_view folder) {
    // The length test comes first so that the index is in range; it also refuses the folder
    // itself, with or without a final "/". The "/" test keeps a sibling such as "...daemon2" from
    // passing as something inside "...daemon".
    if (!path.starts_with(folder) || path.size() <= folder.size() + 1 || path[folder.size()] != '/') {
        return std::nullopt;
    }
    const auto rest = path.substr(folder.size() + 1);
    // The `<=` lets a trailing "/" be seen: for "a/" the second round starts at 2, the size, finds
    // an empty step and refuses. For "a" the end is 1, so start becomes 2 and the loop stops.
    for (std::size_t start = 0; start <= rest.size();) {
        const auto end = std::min(rest.find('/', start), rest.size());
        if (!isPlainName(rest.substr(start, end - start))) return std::nullopt;
        start = end + 1;
    }
    return rest;
}

[[nodiscard]] std::expected<std::filesystem::path, PathError> runtimeEntry(std::string_view kind, std::string_view name,
                                                                           const SystemRoot& root) {
    // Checked before the join, because a name starting with "/" would replace the whole path and
    // ".." would climb out of the folder of its kind.
    if (!isPlainName(name)) return std::unexpected(PathError{PathProblem::invalidName, std::string(name)});
    return runtimeFolder(root) / kind / name;
}

} // namespace

std::string PathError::describe() const {
    switch (problem) {
    case PathProblem::unknownPath: return fmt::format("no Linux place for {}", subject);
    case PathProblem::relativeRoot: return fmt::format("root folder is not absolute: {}", subject);
    case PathProblem::invalidName: return fmt::format("not a plain file name: {}", subject);
    }
    return subject;
}

SystemRoot SystemRoot::system() { return SystemRoot("/"); }

std::expected<SystemRoot, PathError> SystemRoot::at(const std::filesystem::path& folder) {
    if (!folder.is_absolute()) return std::unexpected(PathError{PathProblem::relativeRoot, folder.string()});
    auto normal = folder.lexically_normal();
    // "/tmp/box/" and "/tmp/box" compare unequal as paths, so both must end up as the second for
    // roots to compare equal. "/" is its own parent and stays as it is.
    if (normal.has_parent_path() && !normal.has_filename()) normal = normal.parent_path(); // drop a trailing "/"
    return SystemRoot(std::move(normal));
}

std::expected<SystemRoot, PathError> SystemRoot::fromEnvironmentValue(const char* value) {
    if (value == nullptr || *value == '\0') return system();
    return at(value);
}

std::filesystem::path SystemRoot::place(std::string_view linuxPath) const {
    // Joining an absolute path would discard the root, so the leading "/" is dropped first:
    // "/etc/hosts" under "/tmp/box" gives "/tmp/box/etc/hosts".
    return folder_ / std::filesystem::path(linuxPath).relative_path();
}

std::expected<std::filesystem::path, PathError> linuxPath(std::string_view sharedPath, const SystemRoot& root) {
    for (const auto& place : kPlaces) {
        // The exact match is what maps a support folder itself, since `inside` accepts only paths
        // below it.
        if (sharedPath == place.shared) return root.place(place.target);
        if (!place.holdsFiles) continue;
        if (const auto rest = inside(sharedPath, place.shared)) return root.place(place.target) / *rest;
    }
    return std::unexpected(PathError{PathProblem::unknownPath, std::string(sharedPath)});
}

bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::optional<std::filesystem::path> xdgBaseFolder(const char* xdgValue, const char* home, std::string_view belowHome) {
    const auto absolute = [](const char* value) { return value != nullptr && value[0] == '/'; };
    // Normalising an absolute path also folds away its ".." steps, so placing the result under a
    // root cannot climb out of that root.
    if (absolute(xdgValue)) return std::filesystem::path(xdgValue).lexically_normal();
    if (absolute(home)) return (std::filesystem::path(home) / belowHome).lexically_normal();
    return std::nullopt;
}

std::expected<std::filesystem::path, PathError> userApplicationSupport(const SystemRoot& root, const char* xdgDataHome,
                                                                       const char* home) {
    const auto dataHome = xdgBaseFolder(xdgDataHome, home, ".local/share");
    // A null home becomes an empty subject, as a std::string cannot be made from null.
    if (!dataHome) return std::unexpected(PathError{PathProblem::unknownPath, home == nullptr ? "" : home});
    return root.place(dataHome->string()) / "mirelund";
}

std::filesystem::path applicationsFolder(const SystemRoot& root) { return root.place("/opt"); }

std::filesystem::path runtimeFolder(const SystemRoot& root) { return root.place(kRuntimeFolder); }

std::expected<std::filesystem::path, PathError> socketPath(std::string_view serviceName, const SystemRoot& root) {
    return runtimeEntry("sockets", serviceName, root);
}

std::expected<std::filesystem::path, PathError> doorbellPath(std::string_view notificationName,
                                                             const SystemRoot& root) {
    return runtimeEntry("doorbells", notificationName, root);
}

} // namespace mirelund::platform
