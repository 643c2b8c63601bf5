#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirelund::platform {

// A small file that only root writes and anyone may read, such as the filter's configuration. A reader
// believes it only when it is a regular file of root's that no one else may write, in a folder of root's that
// no one else may write, reached without following a link, and no larger than `limit`; so no user can make a
// reader follow a file of theirs. The writer replaces it whole, so a reader sees the old bytes or the new.
namespace RootOwnedFile {

// What failed, as a sentence that names the file.
struct Error {
    std::string description;
    bool operator==(const Error&) const = default;
};

// Nothing when neither the file nor its folder is there.
[[nodiscard]] std::expected<std::optional<std::string>, Error> read(const std::filesystem::path& path,
                                                                    std::size_t limit);
// As root: makes the folder (0755) when missing and replaces the file (0644).
[[nodiscard]] std::expected<void, Error> write(const std::filesystem::path& path, std::string_view bytes);
// As root: none there is no failure.
[[nodiscard]] std::expected<void, Error> remove(const std::filesystem::path& path);

} // namespace RootOwnedFile

} // namespace mirelund::platform
