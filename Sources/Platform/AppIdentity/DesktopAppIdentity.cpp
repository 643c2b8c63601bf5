#include "Platform/AppIdentity/DesktopAppIdentity.h"

#include "Platform/AppIdentity/AuxiliaryVector.h"
#include "Platform/CodeSigning/LoadedCode.h"
#include "Platform/CodeSigning/ProcessMappings.h"
#include "Platform/Runtime/UniqueFd.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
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

// The app of the program that a process runs besides its executable `executable`. The dynamic loader run as a
// command maps the program it runs like a library; an app's program is never mapped as a mere library, since
// the loader refuses to load a program so. Each mapped file is looked at once, within the bounds of a check of
// loaded code.
std::optional<SigningIdentity> appOfMappedProgram(const InstalledApps& apps, ExecutableDigests& digests,
                                                  int processFolder, int executable) {
    struct stat own {};
    if (::fstat(executable, &own) != 0) return std::nullopt;
    std::set<std::pair<dev_t, ino_t>> seen{{own.st_dev, own.st_ino}};
    const UniqueFd maps(::openat(processFolder, "maps", O_RDONLY | O_CLOEXEC));
    if (!maps) return std::nullopt;
    BoundedLines lines(maps.get(), kMaxMappingBytes, "maps");
    std::size_t codeMappings = 0;
    for (;;) {
        const auto line = lines.next();
        if (!line || !*line) return std::nullopt;
        const auto mapping = parseMapping(**line);
        if (!mapping || !mapping->executable || mapping->inode == 0) continue;
        if (++codeMappings > kMaxCodeMappings) return std::nullopt;
        // The mapped file itself, whatever now holds its name.
        const auto mapped = "map_files/" + mapping->range();
        const UniqueFd file(::openat(processFolder, mapped.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        struct stat status {};
        if (!file || ::fstat(file.get(), &status) != 0 || !seen.emplace(status.st_dev, status.st_ino).second) continue;
        if (auto app = apps.identityOfExecutable(file.get(), digests)) return app;
    }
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
        if (auto app = apps->identityOfExecutable(executable.get(), digests_)) return app;
        // Started with no interpreter, the executable may be the dynamic loader, running another program.
        if (startedThroughInterpreter(folder.get()) == false)
            if (auto app = appOfMappedProgram(*apps, digests_, folder.get(), executable.get())) return app;
    }
    if (info)
        if (const auto application = flatpakApplication(*info)) return apps->flatpak(*application);
    return std::nullopt;
}

} // namespace mirelund::platform
