#include "Platform/AppIdentity/SocketProcesses.h"

#include "Platform/Runtime/UniqueFd.h"
#include "Platform/Text/WholeNumber.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <memory>
#include <string_view>

namespace mirelund::platform {
namespace {

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

// The socket inodes among a process's descriptors, given to `found`.
template <typename Found>
void forEachSocket(int processFolder, Found&& found) {
    const int fdFolder = ::openat(processFolder, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdFolder < 0) return;
    const Directory descriptors(::fdopendir(fdFolder));
    if (!descriptors) {
        ::close(fdFolder);
        return;
    }
    char target[64];
    while (const auto* entry = ::readdir(descriptors.get())) {
        const auto length = ::readlinkat(fdFolder, entry->d_name, target, sizeof(target));
        if (length <= 0) continue;
        const std::string_view link(target, static_cast<std::size_t>(length));
        if (!link.starts_with("socket:[") || !link.ends_with(']')) continue;
        if (const auto inode = wholeNumber<std::uint64_t>(link.substr(8, link.size() - 9))) found(*inode);
    }
}

} // namespace

std::optional<ProcessToken> SocketProcesses::processOf(std::uint64_t inode) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::optional<std::pair<pid_t, std::uint32_t>> holder;
        {
            const std::lock_guard lock(mutex_);
            if (const auto found = holders_.find(inode); found != holders_.end()) holder = found->second;
        }
        if (holder) {
            auto token = ProcessToken::ofProcess(holder->first);
            if (token && token->pidVersion() == holder->second) return *token;
            const std::lock_guard lock(mutex_);
            holders_.erase(inode);
        }
        if (attempt == 1) break;
        auto fresh = readHolders(inode);
        const std::lock_guard lock(mutex_);
        holders_ = std::move(fresh);
    }
    return std::nullopt;
}

SocketProcesses::Holders SocketProcesses::readHolders(std::uint64_t wanted) const {
    Holders holders;
    const Directory processes(::opendir("/proc"));
    if (!processes) return holders;
    while (const auto* entry = ::readdir(processes.get())) {
        const auto pid = wholeNumber<std::uint64_t>(entry->d_name);
        if (!pid) continue;
        const UniqueFd folder(::openat(dirfd(processes.get()), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder) continue;
        const auto before = currentPidVersion(static_cast<pid_t>(*pid));
        if (!before) continue;
        forEachSocket(folder.get(), [&](std::uint64_t inode) {
            if (holders.size() >= capacity_ && inode != wanted) return;
            const auto [slot, added] = holders.emplace(inode, std::pair(static_cast<pid_t>(*pid), *before));
            if (!added && slot->second.first > static_cast<pid_t>(*pid))
                slot->second = {static_cast<pid_t>(*pid), *before};
        });
        // A pid reused while its descriptors were read: they may be the successor's, named with the wrong version.
        const auto after = currentPidVersion(static_cast<pid_t>(*pid));
        if (!after || *after != *before)
            std::erase_if(holders, [&](const auto& item) { return item.second.first == static_cast<pid_t>(*pid); });
    }
    return holders;
}

} // namespace mirelund::platform
