#pragma once

// The file form of a preferences domain: one JSON object whose keys are the domain's keys, written sorted and
// indented so that a person can read it. Readers take no lock, since a writer replaces the file in one rename;
// writers take the domain's lock file, so that two processes that change different keys keep both changes.
// Used by FilePreferencesDomain, and directly by a program that only reads another program's domain.

#include "MirelundCore/Coding/JsonCodec.h"
#include "MirelundCore/Files/FileSystem.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::platform {

using PreferenceValues = std::map<std::string, Json, std::less<>>;

// Far beyond any domain of ours; a larger file is not read.
inline constexpr std::size_t kMaxPreferencesFileBytes = 1024 * 1024;

// What a domain's file holds. Never fails: a missing file holds nothing; one that cannot be read, is too large,
// is not JSON, nests too deeply or is not one object reads as nothing too, and `problem` says why (a missing file
// is no problem). The JSON bounds of the core's codec hold: 64 levels of nesting, 256 keys in one object. A link
// at the path is followed to the person's own file, as the core's personal files are.
struct PreferencesRead {
    PreferenceValues values;
    std::optional<std::string> problem;
    // Set when the file could not be read at all, as against read and found damaged: such a file is kept as it
    // is, and no write may start from it.
    std::optional<FileError> unreadable;
    // A damaged file's bytes, when they could be read.
    std::optional<std::string> damagedBytes;
};
[[nodiscard]] PreferencesRead readPreferencesFile(const std::filesystem::path& file);

// Under the lock file (created with mode 0600 if need be; it must be a regular file of this process's user that
// no one else may open, else EPERM), reads the file again, lets `change` edit its values, and replaces the file with them (mode
// 0600, through a temporary file beside it, at the end of a link there), creating the folder if need be. Returns
// what the file held before and after `change`. Waits while another writer holds the lock; only the user's own
// processes can take it.
//
// A file that cannot be read refuses the write with the reading's error: what it holds would be lost. A damaged
// one is set aside first (as the core's personal files are) and `change` starts from `known`, the values last
// read from it, so that a damaged file loses no key the writer still knows.
struct PreferencesUpdate {
    PreferencesRead before;
    PreferenceValues after;
};
[[nodiscard]] std::expected<PreferencesUpdate, FileError>
updatePreferencesFile(const std::filesystem::path& file, const std::filesystem::path& lockFile,
                      const std::function<void(PreferenceValues&)>& change, const PreferenceValues& known = {});

// The keys whose values differ between two states of a domain, present on one side only included, sorted.
[[nodiscard]] std::vector<std::string> changedKeys(const PreferenceValues& before, const PreferenceValues& after);

} // namespace mirelund::platform
