#pragma once

#include "DaemonCore/RootFileError.h"
#include "DaemonCore/RootOwnedFile.h"
#include "MirelundCore/Coding/JsonCodec.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <memory>

namespace mirelund::daemon {

// The daemon's enable reference on the packet filter: the token the tool gave when the reference was taken,
// and the boot it was taken in. A token from another boot means nothing.
struct PfReference {
    std::string token;
    std::string bootID;

    bool operator==(const PfReference&) const = default;
};

// Where the enable reference is kept across daemon restarts: "pf-reference.json" in the daemon's support
// folder, written crash-safely with mode 0600. A file that cannot be read or decoded counts as no reference,
// so the next cut takes a new one and overwrites it; so does a file larger than `maxFileSize` or one that anyone
// but root could have written.
class PfReferenceStore {
public:
    static constexpr std::string_view fileName = "pf-reference.json";
    // A token and a boot identifier take well under a kilobyte.
    static constexpr std::size_t maxFileSize = 64 * 1024;

    explicit PfReferenceStore(std::filesystem::path directory, std::shared_ptr<platform::LogSink> logSink,
                              RootOwnedFile::Syscalls syscalls = RootOwnedFile::Syscalls::live());

    [[nodiscard]] const std::filesystem::path& directory() const { return directory_; }
    [[nodiscard]] const std::filesystem::path& fileURL() const { return file_.url; }

    [[nodiscard]] std::optional<PfReference> load() const;
    // Creates the support folder when it is missing.
    [[nodiscard]] std::expected<void, RootFileError> save(const PfReference& reference) const;
    // Removes the file; a missing file, or one that cannot be removed, is no failure worth reporting: the next
    // load sees no reference or a stale one, and both are handled there.
    void remove() const;

private:
    std::filesystem::path directory_;
    RootOwnedFile file_;
};

} // namespace mirelund::daemon

namespace mirelund {
// Both keys are required.
MIRELUND_JSON_CODEC(daemon::PfReference);
} // namespace mirelund
