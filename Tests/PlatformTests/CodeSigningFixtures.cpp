#include "PlatformTests/CodeSigningFixtures.h"

#include "Platform/CodeSigning/InstalledByRoot.h"
#include "Platform/Runtime/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace mirelund::platform::testing {
namespace {

[[nodiscard]] std::expected<void, CodeCheckError> checkRootAlone(const std::filesystem::path& folder) {
    const UniqueFd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return checkInstalledByRoot(opened.get(), folder);
}

// Beside the probes, unless a root run finds that folder open to others (a build tree under the shared
// temporary folder): then in the runtime folder, which only root can write, so that root ownership is still
// tested.
[[nodiscard]] std::filesystem::path parentFolder() {
    auto beside = std::filesystem::canonical(kDaemonProbe.parent_path());
    if (::geteuid() == 0 && !checkRootAlone(beside)) return "/run";
    return beside;
}

} // namespace

ProbeFolder::ProbeFolder() {
    std::string pattern = (parentFolder() / "mirelund-probes-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = pattern;
}

ProbeFolder::~ProbeFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::optional<std::string> ProbeFolder::whyNotInstalledByRoot() const {
    if (::geteuid() != 0) return "the test runs as uid " + std::to_string(::geteuid()) + ", not as root";
    const auto installed = checkRootAlone(path_);
    if (!installed) return "no folder at hand is root's alone: " + installed.error().describe();
    return std::nullopt;
}

} // namespace mirelund::platform::testing
