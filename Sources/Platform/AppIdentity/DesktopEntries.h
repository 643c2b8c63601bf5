#pragma once

// Desktop entries as the XDG application folders hold them: the few keys of an entry's main group this system
// reads, an entry's ID from its place below its folder ("kde/org.example.b.desktop" is "kde-org.example.b"),
// and the application folders a user's programs search. Files are read without blocking on a FIFO put in
// their place, and an entry over 64 KiB is not read.

#include "Platform/Paths/SystemPaths.h"
#include "Platform/Runtime/UniqueFd.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::platform {

struct DesktopEntry {
    // `flatpak` is X-Flatpak when that is an application ID ("org.example.App": at least three elements of ASCII
    // letters, digits, '_' and '-', none empty or led by a digit, 255 bytes at most), since it names a folder;
    // any other value is ignored, and the entry is read as one that is no flatpak.
    std::string type, name, exec, icon, flatpak;
    bool hidden = false; // Hidden or NoDisplay

    // An application the user may see.
    [[nodiscard]] bool isShownApplication() const { return type == "Application" && !hidden && !name.empty(); }
    bool operator==(const DesktopEntry&) const = default;
};

[[nodiscard]] DesktopEntry parseDesktopEntry(std::string_view text);
[[nodiscard]] std::optional<DesktopEntry> readDesktopEntry(const std::filesystem::path& file);

enum class Links { follow, refuse };

// A regular file opened for reading; a FIFO or device put in its place is not even opened, so it can neither
// block the caller nor be woken by the opening. With `Links::refuse`, a link in the file's own place is
// refused too. An invalid descriptor when there is no such file.
[[nodiscard]] UniqueFd openRegularFile(const std::filesystem::path& path, Links links = Links::follow);

// A regular file's content (opened as by openRegularFile); nothing when it is larger than `limit`. Entries,
// package lists and launchers are anyone's files.
[[nodiscard]] std::optional<std::string> readBoundedFile(const std::filesystem::path& path, std::size_t limit,
                                                         Links links = Links::follow);

// The system's application folders under `root`, in the order an ID found twice is taken from: local, the
// distribution's, flatpak's.
[[nodiscard]] std::vector<std::filesystem::path> systemApplicationFolders(const SystemRoot& root);
// The user's, below the XDG data folder `dataHome`: the user's own, then the user's flatpaks.
[[nodiscard]] std::vector<std::filesystem::path> userApplicationFolders(const std::filesystem::path& dataHome);

// The entry file of `id` in the first of `folders` that has one.
[[nodiscard]] std::optional<std::filesystem::path> findDesktopEntry(const std::vector<std::filesystem::path>& folders,
                                                                    std::string_view id);
// The ID of `file` below `folder`.
[[nodiscard]] std::string desktopEntryID(const std::filesystem::path& file, const std::filesystem::path& folder);

} // namespace mirelund::platform
