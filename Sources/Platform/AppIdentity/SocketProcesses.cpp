#include "Platform/AppIdentity/SocketProcesses.h"

#include "Platform/Runtime/UniqueFd.h"
#include "Platform/Text/WholeNumber.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>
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
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::optional<Holder> holder;
        std::vector<Holder> recent;
        {
            const std::lock_guard lock(mutex_);
            if (const auto found = holders_.find(inode); found != holders_.end()) holder = found->second;
            if (attempt == 0) recent = recent_;
        }
        if (holder) {
            auto token = ProcessToken::ofProcess(holder->first);
            const std::lock_guard lock(mutex_);
            if (token && token->pidVersion() == holder->second) {
                std::erase(recent_, *holder);
                recent_.insert(recent_.begin(), *holder);
                if (recent_.size() > limits_.recentHolders) recent_.pop_back();
                return *token;
            }
            holders_.erase(inode);
            std::erase(recent_, *holder);
        }
        if (attempt == 2) break;
        if (attempt == 0) {
            if (recent.empty()) continue;
            auto found = readHolders(inode, recent);
            const std::lock_guard lock(mutex_);
            if (holders_.size() + found.size() > limits_.capacity) holders_.clear();
            holders_.merge(found);
            continue;
        }
        auto fresh = readHolders(inode, {});
        const std::lock_guard lock(mutex_);
        holders_ = std::move(fresh);
    }
    return std::nullopt;
}

void SocketProcesses::readProcess(int processFolder, pid_t pid, std::uint64_t wanted, Holders& holders) const {
    const auto before = currentPidVersion(pid);
    if (!before) return;
    forEachSocket(processFolder, [&](std::uint64_t inode) {
        if (holders.size() >= limits_.capacity && inode != wanted) return;
        const auto [slot, isNew] = holders.emplace(inode, Holder(pid, *before));
        if (!isNew && slot->second.first > pid) slot->second = {pid, *before};
    });
    // A pid reused while its descriptors were read: they may be the successor's, named with the wrong version.
    const auto after = currentPidVersion(pid);
    if (!after || *after != *before)
        std::erase_if(holders, [&](const auto& item) { return item.second.first == pid; });
}

SocketProcesses::Holders SocketProcesses::readHolders(std::uint64_t wanted, const std::vector<Holder>& processes) const {
    Holders holders;
    const auto deadline = std::chrono::steady_clock::now() + limits_.timeLimit;
    if (!processes.empty()) {
        for (const auto& [pid, version] : processes) {
            const auto path = "/proc/" + std::to_string(pid);
            const UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (folder) readProcess(folder.get(), pid, wanted, holders);
            if (holders.contains(wanted) || std::chrono::steady_clock::now() >= deadline) break;
        }
        return holders;
    }
    const Directory all(::opendir("/proc"));
    if (!all) return holders;
    std::size_t read = 0;
    while (const auto* entry = ::readdir(all.get())) {
        const auto pid = wholeNumber<std::uint64_t>(entry->d_name);
        if (!pid) continue;
        if (read++ == limits_.processLimit || std::chrono::steady_clock::now() >= deadline) break;
        const UniqueFd folder(::openat(dirfd(all.get()), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder) readProcess(folder.get(), static_cast<pid_t>(*pid), wanted, holders);
    }
    return holders;
}

} // namespace mirelund::platform
