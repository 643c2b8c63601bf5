#include "Platform/AppIdentity/SocketProcesses.h"

#include "Platform/Runtime/UniqueFd.h"
#include "Platform/Text/WholeNumber.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <string>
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
        if (entry->d_name[0] == '.') continue;
        const auto length = ::readlinkat(fdFolder, entry->d_name, target, sizeof(target));
        if (length <= 0) continue;
        const std::string_view link(target, static_cast<std::size_t>(length));
        if (!link.starts_with("socket:[") || !link.ends_with(']')) continue;
        if (const auto inode = wholeNumber<std::uint64_t>(link.substr(8, link.size() - 9))) found(*inode);
    }
}

// A pidfd turns readable once its process has exited; until then the pid is that process's.
bool lives(int pidfd) {
    pollfd exited{pidfd, POLLIN, 0};
    return ::poll(&exited, 1, 0) == 0;
}

UniqueFd folderOf(pid_t pid) {
    const auto path = "/proc/" + std::to_string(pid);
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

} // namespace

struct SocketProcesses::Process {
    ProcessToken token;
    UniqueFd pidfd;
};

std::shared_ptr<const SocketProcesses::Process> SocketProcesses::living(const Holder& holder) {
    const auto found = byPid_.find(holder.first);
    if (found == byPid_.end()) return nullptr;
    auto process = *found->second;
    if (process->token.pidVersion() != holder.second) return nullptr;
    if (lives(process->pidfd.get())) {
        processes_.splice(processes_.begin(), processes_, found->second);
        return process;
    }
    processes_.erase(found->second);
    byPid_.erase(found);
    return nullptr;
}

std::shared_ptr<const SocketProcesses::Process> SocketProcesses::remember(const Holder& holder) {
    // The pidfd first: a token read while it lives is that process's, never a successor's.
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, holder.first, 0)));
    if (!pidfd) return nullptr;
    auto token = ProcessToken::ofProcess(holder.first);
    if (!token || token->pidVersion() != holder.second || !lives(pidfd.get())) return nullptr;
    auto process = std::make_shared<const Process>(Process{*token, std::move(pidfd)});
    const std::lock_guard lock(mutex_);
    if (const auto known = byPid_.find(holder.first); known != byPid_.end()) {
        processes_.erase(known->second);
        byPid_.erase(known);
    }
    processes_.push_front(process);
    byPid_[holder.first] = processes_.begin();
    if (processes_.size() > limits_.processCapacity) {
        byPid_.erase(processes_.back()->token.pid());
        processes_.pop_back();
    }
    return process;
}

std::optional<ProcessToken> SocketProcesses::processOf(std::uint64_t inode) {
    std::vector<std::shared_ptr<const Process>> recent;
    std::optional<Holder> unread;
    {
        const std::lock_guard lock(mutex_);
        if (const auto found = holders_.find(inode); found != holders_.end()) {
            const auto holder = found->second;
            if (const auto process = living(holder)) return process->token;
            // Its process is gone, or was forgotten: read again below.
            if (!byPid_.contains(holder.first)) unread = holder;
            holders_.erase(found);
        }
        for (const auto& process : processes_) {
            if (recent.size() == limits_.recentHolders) break;
            recent.push_back(process);
        }
    }
    if (unread) {
        if (const auto process = remember(*unread)) {
            const std::lock_guard lock(mutex_);
            holders_[inode] = *unread;
            return process->token;
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + limits_.timeLimit;
    for (const auto& process : recent) {
        const auto pid = process->token.pid();
        const auto folder = folderOf(pid);
        if (!folder) continue;
        bool holds = false;
        forEachSocket(folder.get(), [&](std::uint64_t found) { holds = holds || found == inode; });
        // Still alive after the read: the descriptors read were its own.
        if (holds && lives(process->pidfd.get())) {
            const std::lock_guard lock(mutex_);
            if (holders_.size() >= limits_.capacity) holders_.clear();
            holders_[inode] = {pid, process->token.pidVersion()};
            if (const auto known = byPid_.find(pid); known != byPid_.end() && *known->second == process)
                processes_.splice(processes_.begin(), processes_, known->second);
            return process->token;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
    }
    auto fresh = walk(inode);
    const auto found = fresh.find(inode);
    const auto holder = found == fresh.end() ? std::nullopt : std::optional(found->second);
    {
        const std::lock_guard lock(mutex_);
        holders_ = std::move(fresh);
        if (holder)
            if (const auto process = living(*holder)) return process->token;
    }
    if (!holder) return std::nullopt;
    const auto process = remember(*holder);
    if (!process) return std::nullopt;
    return process->token;
}

void SocketProcesses::readProcess(int processFolder, pid_t pid, std::uint32_t version, std::uint64_t wanted,
                                  Holders& holders) const {
    forEachSocket(processFolder, [&](std::uint64_t inode) {
        if (holders.size() >= limits_.capacity && inode != wanted) return;
        const auto [slot, isNew] = holders.emplace(inode, Holder(pid, version));
        if (!isNew && slot->second.first > pid) slot->second = {pid, version};
    });
    // A pid reused while its descriptors were read: they may be the successor's, named with the wrong version.
    const auto after = currentPidVersion(pid);
    if (!after || *after != version)
        std::erase_if(holders, [&](const auto& item) { return item.second.first == pid; });
}

SocketProcesses::Holders SocketProcesses::walk(std::uint64_t wanted) const {
    Holders holders;
    const auto deadline = std::chrono::steady_clock::now() + limits_.timeLimit;
    const Directory all(::opendir("/proc"));
    if (!all) return holders;
    std::size_t read = 0;
    while (const auto* entry = ::readdir(all.get())) {
        const auto pid = wholeNumber<std::uint64_t>(entry->d_name);
        if (!pid) continue;
        if (read++ == limits_.processLimit || std::chrono::steady_clock::now() >= deadline) break;
        const UniqueFd folder(::openat(dirfd(all.get()), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder) continue;
        const auto version = currentPidVersion(static_cast<pid_t>(*pid));
        if (version) readProcess(folder.get(), static_cast<pid_t>(*pid), *version, wanted, holders);
    }
    return holders;
}

} // namespace mirelund::platform
