/*
 * Reads desktop entries and finds them by ID. Opening, bounded reading and parsing are layered:
 * readDesktopEntry calls readBoundedFile, which calls openRegularFile, and the text then goes to
 * parseDesktopEntry, which never fails but leaves absent keys empty. findDesktopEntry walks the
 * folders in the order given and compares the ID that desktopEntryID derives from each file's
 * place. No state is kept between calls.
 */
#include "Platform/AppIdentity/DesktopEntries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <system_error>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxEntrySize = 64 * 1024;

// Anyone's entry can say it is a flatpak, and the ID is looked up as a folder: this syntax has no "/", no
// element "." or "..", and is never absolute.
bool isFlatpakApplicationID(std::string_view id) {
    if (id.size() > 255) return false;
    std::size_t elements = 0;
    // The loop also runs with `start` at the very end, so a closing dot leaves an empty last
    // element and is refused: "org.example." has length 12, and its third element starts at 12. An
    // empty ID fails the same way.
    for (std::size_t start = 0; start <= id.size(); ++elements) {
        const auto end = std::min(id.find('.', start), id.size());
        const auto element = id.substr(start, end - start);
        if (element.empty() || (element.front() >= '0' && element.front() <= '9')) return false;
        const bool plain = std::ranges::all_of(element, [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        });
        if (!plain) return false;
        start = end + 1;
    }
    return elements >= 3;
}

} // namespace

// Lines before the main group or in another group are skipped. A repeated key takes its last
// value, while `hidden` stays set once either of its keys is "true". Translated keys such as
// "Name[de]" match nothing here and are passed over.
DesktopEntry parseDesktopEntry(std::string_view text) {
    DesktopEntry entry;
    bool inMainGroup = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inMainGroup || equals == std::string_view::npos) continue;
        // Spaces around the equals sign are dropped, so "Name = Files" gives the key "Name" and
        // the value "Files".
        auto key = line.substr(0, equals);
        while (key.ends_with(' ')) key.remove_suffix(1);
        auto value = line.substr(equals + 1);
        while (value.starts_with(' ')) value.remove_prefix(1);
        if (key == "Type") entry.type = value;
        else if (key == "Name") entry.name = value;
        else if (key == "Exec") entry.exec = value;
        else if (key == "Icon") entry.icon = value;
        else if (key == "X-Flatpak") entry.flatpak = isFlatpakApplicationID(value) ? value : std::string_view();
        else if ((key == "Hidden" || key == "NoDisplay") && value == "true") entry.hidden = true;
    }
    return entry;
}

UniqueFd openRegularFile(const fs::path& path, Links links) {
    // O_PATH only takes hold of the place without opening what lies there. Together with
    // O_NOFOLLOW it takes hold of a link itself, which the regular file test below then refuses.
    const UniqueFd place(::open(path.c_str(), O_PATH | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0)));
    struct stat status {};
    if (!place || ::fstat(place.get(), &status) != 0 || !S_ISREG(status.st_mode)) return UniqueFd();
    // Reopening through the descriptor reaches the very file that was checked, even if its name
    // has since been given to another.
    const auto reopened = "/proc/self/fd/" + std::to_string(place.get());
    return UniqueFd(::open(reopened.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
}

std::optional<std::string> readBoundedFile(const fs::path& path, std::size_t limit, Links links) {
    const auto fd = openRegularFile(path, links);
    if (!fd) return std::nullopt;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || static_cast<std::size_t>(status.st_size) > limit)
        return std::nullopt;
    // The size was held to `limit` before this allocation. An empty file gives an empty string,
    // not nothing.
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const auto count = ::read(fd.get(), text.data() + done, text.size() - done);
        if (count <= 0) break;
        done += static_cast<std::size_t>(count);
    }
    // A file that shrank after its size was taken gives only the bytes read, with no trailing
    // NULs; what was added to a growing one is left out.
    text.resize(done);
    return text;
}

std::optional<DesktopEntry> readDesktopEntry(const fs::path& file) {
    const auto text = readBoundedFile(file, kMaxEntrySize);
    if (!text) return std::nullopt;
    return parseDesktopEntry(*text);
}

std::vector<fs::path> systemApplicationFolders(const SystemRoot& root) {
    return {root.place("/usr/local/share/applications"), root.place("/usr/share/applications"),
            root.place("/var/lib/flatpak/exports/share/applications")};
}

std::vector<fs::path> userApplicationFolders(const fs::path& dataHome) {
    return {dataHome / "applications", dataHome / "flatpak/exports/share/applications"};
}

// The comparison is of path text alone, without touching the disk. Different files can share an
// ID: "kde/a.desktop" and "kde-a.desktop" are both "kde-a".
std::string desktopEntryID(const fs::path& file, const fs::path& folder) {
    auto id = file.lexically_relative(folder).replace_extension().string();
    std::replace(id.begin(), id.end(), '/', '-');
    return id;
}

std::optional<fs::path> findDesktopEntry(const std::vector<fs::path>& folders, std::string_view id) {
    for (const auto& folder : folders) {
        // A fresh error for each folder lets a missing one end only its own walk, and the search
        // goes on with the next.
        std::error_code error;
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            if (it->path().extension() != ".desktop" || !it->is_regular_file(error)) continue;
            if (desktopEntryID(it->path(), folder) == id) return it->path();
        }
    }
    return std::nullopt;
}

} // namespace mirelund::platform
