#pragma once

// The live form of a preferences domain: the JSON file of PreferencesFile.h, kept in memory and followed.
//
// - Reads come from memory. The file is read when the domain is made and again after another process (or
//   another domain object) changes it, heard through inotify on `queue` and read once a burst of changes has
//   been quiet for 50 ms; listeners are then told the keys that changed, on `queue`.
// - `setValue` changes memory and the file together, under the domain's lock file: the file is read again
//   first, so keys that others changed meanwhile are kept (and their listeners told, on `queue`). When the
//   file cannot be written, nothing changes and the error says why.
// - A file that cannot be read (a failing disk, a link to a file that is not the person's) is logged once per
//   reading and kept: the values last read stay (none at start), and every `setValue` is refused with the
//   reading's error until the file reads again. A damaged file (not JSON, not one object, not a file) is logged
//   the same way and set aside by the next `setValue`, which writes the values last read with its change.
//
// `queue` must be serial and outlive the domain. Unreadable files are logged through `log`.

#include "Platform/Log/Logger.h"
#include "Platform/Preferences/PreferencesDomain.h"
#include "Platform/Runtime/SerialQueue.h"

#include <filesystem>
#include <memory>

namespace mirelund::platform {

class FilePreferencesDomain final : public PreferencesDomain {
public:
    FilePreferencesDomain(std::filesystem::path file, std::filesystem::path lockFile, SerialQueue& queue, Logger log);
    ~FilePreferencesDomain() override;
    FilePreferencesDomain(const FilePreferencesDomain&) = delete;
    FilePreferencesDomain& operator=(const FilePreferencesDomain&) = delete;

    [[nodiscard]] std::optional<Json> value(std::string_view key) const override;
    [[nodiscard]] std::expected<void, FileError> setValue(std::string_view key, std::optional<Json> value) override;
    [[nodiscard]] Cancellable subscribe(Listener listener) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace mirelund::platform
