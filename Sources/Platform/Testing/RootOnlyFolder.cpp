/*
 * Picks a parent folder, makes a uniquely named folder in it and removes that at destruction. The
 * same root check serves twice: on the parent, to choose the place, and on the finished folder, to
 * tell a test whether root ownership can be tested at all.
 */
#include "Platform/Testing/RootOnlyFolder.h"

#include "Platform/CodeSigning/InstalledByRoot.h"
#include "Platform/Runtime/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <expected>
#include <system_error>

namespace mirelund::platform::testing {
namespace {

namespace fs = std::filesystem;

[[nodiscard]] std::expected<void, CodeCheckError> checkRootAlone(const fs::path& folder) {
    const UniqueFd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return checkInstalledByRoot(opened.get(), folder);
}

[[nodiscard]] fs::path parentFolder(const fs::path& preferred) {
    // Resolves links, so that the folder checked is the real one; throws if it does not exist.
    auto canonical = fs::canonical(preferred);
    // Without root the check is skipped, since /run would not be writable and the preferred folder
    // still serves.
    if (::geteuid() == 0 && !checkRootAlone(canonical)) return "/run";
    return canonical;
}

} // namespace

RootOnlyFolder::RootOnlyFolder(const fs::path& preferredParent, std::string_view prefix) {
    std::string pattern = (parentFolder(preferredParent) / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the six X's in place, so it needs a writable buffer, and `pattern` then
    // holds the real name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = pattern;
}

RootOnlyFolder::~RootOnlyFolder() {
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ignored);
}

std::optional<std::string> RootOnlyFolder::whyNotInstalledByRoot() const {
    if (::geteuid() != 0) return "the test runs as uid " + std::to_string(::geteuid()) + ", not as root";
    const auto installed = checkRootAlone(path_);
    if (!installed) return "no folder at hand is root's alone: " + installed.error().describe();
    return std::nullopt;
}

fs::path RootOnlyFolder::install(const fs::path& program, const std::string& name) const {
    const auto at = path_ / name;
    fs::copy_file(program, at, fs::copy_options::overwrite_existing);
    // Set explicitly, because copy_file carries over the mode of the source.
    fs::permissions(at, fs::perms(0755));
    return at;
}

} // namespace mirelund::platform::testing
