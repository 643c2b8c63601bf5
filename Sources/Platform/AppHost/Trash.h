#pragma once

// Moves files and folders to the user's trash as the freedesktop trash rules say, so the desktop's file
// manager lists them and can put them back:
// - an item on the same file system as the home trash goes to the home trash ($XDG_DATA_HOME/Trash); one on
//   another file system goes to the trash at the top of its own ("<top>/.Trash/<uid>" when "<top>/.Trash" is a
//   real folder with the sticky bit, else "<top>/.Trash-<uid>"), never copied across;
// - the item is renamed into "files/" under a name no other item there has ("name", "name.2", "name.3"…, the
//   extension kept last), after its "info/<name>.trashinfo" was created exclusively, which is what claims the
//   name; the info records the original path (relative to the top in a top-directory trash) and the local
//   deletion time;
// - on any failure nothing is left behind: the item stays where it was and a claimed info file is removed.
// The trash folders themselves, and items inside them, are refused.

#include <sys/types.h>
#include <unistd.h>

#include <ctime>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace mirelund::platform {

struct TrashError {
    std::string step;
    std::string subject;
    int code = 0; // errno, or 0

    // For example "rename /home/u/report.txt: Permission denied".
    [[nodiscard]] std::string describe() const;
    bool operator==(const TrashError&) const = default;
};

class Trash {
public:
    // `homeTrash` is the home trash folder (made when missing); `user` owns the top-directory trash folders.
    explicit Trash(std::filesystem::path homeTrash, uid_t user = ::getuid());

    // $XDG_DATA_HOME/Trash, or $HOME/.local/share/Trash, from the environment's values as given.
    [[nodiscard]] static std::optional<std::filesystem::path> homeTrashOf(const char* xdgDataHome, const char* home);

    // Gives the item's place in the trash.
    [[nodiscard]] std::expected<std::filesystem::path, TrashError>
    moveToTrash(const std::filesystem::path& item, std::time_t now = std::time(nullptr)) const;

    // The trash folder of the file system whose top is `top`, made when missing and allowed.
    [[nodiscard]] std::expected<std::filesystem::path, TrashError>
    topDirectoryTrash(const std::filesystem::path& top) const;

private:
    std::filesystem::path homeTrash_;
    uid_t user_;
};

} // namespace mirelund::platform
