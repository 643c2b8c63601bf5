#include "Platform/AppIdentity/DesktopAppIdentity.h"

#include "Platform/Runtime/UniqueFd.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string_view>

namespace mirelund::platform {
namespace {

constexpr std::size_t kMaxFlatpakInfoSize = 64 * 1024;

// The "name" of the [Application] group of a sandbox's info file.
std::optional<std::string> flatpakApplication(std::string_view text) {
    bool inApplication = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.starts_with('[')) inApplication = line == "[Application]";
        else if (inApplication && line.starts_with("name=")) return std::string(line.substr(5));
    }
    return std::nullopt;
}

std::optional<std::string> readFlatpakInfo(int processFolder) {
    // The sandbox's owner chooses what lies there: only a regular file is opened for reading, so a FIFO or a
    // device put in its place is never opened.
    const UniqueFd path(::openat(processFolder, "root/.flatpak-info", O_PATH | O_CLOEXEC));
    if (!path) return std::nullopt;
    struct stat status {};
    if (::fstat(path.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::size_t>(status.st_size) > kMaxFlatpakInfoSize)
        return std::nullopt;
    const auto reopened = fmt::format("/proc/self/fd/{}", path.get());
    const UniqueFd fd(::open(reopened.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return std::nullopt;
    std::string text(kMaxFlatpakInfoSize, '\0');
    const auto count = ::pread(fd.get(), text.data(), text.size(), 0);
    if (count <= 0) return std::nullopt;
    text.resize(static_cast<std::size_t>(count));
    return text;
}

} // namespace

std::optional<SigningIdentity> DesktopAppIdentity::identityOf(const ProcessToken& token) const {
    if (auto own = embedded_.identityOf(token)) return own;
    const auto folderName = fmt::format("/proc/{}", token.pid());
    const UniqueFd folder(::open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return std::nullopt;
    const UniqueFd executable(::openat(folder.get(), "exe", O_RDONLY | O_CLOEXEC));
    auto info = readFlatpakInfo(folder.get());
    // Checked after the openings: what they opened is then the token's process's, not a successor's.
    const auto version = currentPidVersion(token.pid());
    if (!version || *version != token.pidVersion()) return std::nullopt;
    const auto apps = apps_();
    if (executable) {
        if (const auto digest = digests_.digestOf(executable.get()))
            if (auto app = apps->identityOfContent(*digest)) return app;
    }
    if (info)
        if (const auto application = flatpakApplication(*info)) return apps->flatpak(*application);
    return std::nullopt;
}

} // namespace mirelund::platform
