#include "Platform/AppIdentity/SocketProcesses.h"

#include "Platform/Runtime/UniqueFd.h"
#include "Platform/Text/WholeNumber.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>

namespace mirelund::platform {
namespace {

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

// The socket inode that descriptor `name` of a process's "fd" folder holds, if it holds one.
std::optional<std::uint64_t> socketAt(int descriptors, const char* name) {
    char target[64];
    const auto length = ::readlinkat(descriptors, name, target, sizeof(target));
    if (length <= 0) return std::nullopt;
    const std::string_view link(target, static_cast<std::size_t>(length));
    if (!link.starts_with("socket:[") || !link.ends_with(']')) return std::nullopt;
    return wholeNumber<std::uint64_t>(link.substr(8, link.size() - 9));
}

// The socket inodes among the descriptors of a process's "fd" folder, given to `found` with their numbers.
template <typename Found>
void forEachSocket(int descriptors, Found&& found) {
    const int listing = ::openat(descriptors, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    const Directory entries(::fdopendir(listing));
    if (!entries) {
        ::close(listing);
        return;
    }
    while (const auto* entry = ::readdir(entries.get())) {
        if (entry->d_name[0] == '.') continue;
        if (const auto inode = socketAt(descriptors, entry->d_name))
            found(*inode, wholeNumber<int>(entry->d_name).value_or(-1));
    }
}

// The pid the kernel handed out last (the last field of /proc/loadavg); the highest possible when unreadable.
pid_t lastPid() {
    const UniqueFd file(::open("/proc/loadavg", O_RDONLY | O_CLOEXEC));
    char text[128];
    const auto length = file ? ::read(file.get(), text, sizeof(text)) : -1;
    if (length <= 0) return std::numeric_limits<pid_t>::max();
    std::string_view line(text, static_cast<std::size_t>(length));
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
    return wholeNumber<pid_t>(line.substr(line.rfind(' ') + 1)).value_or(std::numeric_limits<pid_t>::max());
}

// A pidfd turns readable once its process has exited; until then the pid is that process's.
bool lives(int pidfd) {
    pollfd exited{pidfd, POLLIN, 0};
    return ::poll(&exited, 1, 0) == 0;
}

} // namespace

struct SocketProcesses::Process {
    ProcessToken token;
    UniqueFd pidfd;
    // Its /proc "fd" folder, which stays that process's even once its pid is another's.
    UniqueFd descriptors;
    // Where its sockets were last found, most recent first: a program that closes a connection and opens
    // the next gets the same descriptor number back. Guarded by the owner's mutex.
    mutable std::array<int, 4> lastSockets{-1, -1, -1, -1};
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
    const auto path = "/proc/" + std::to_string(holder.first) + "/fd";
    UniqueFd descriptors(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!token || !descriptors || token->pidVersion() != holder.second || !lives(pidfd.get())) return nullptr;
    auto process = std::make_shared<const Process>(Process{*token, std::move(pidfd), std::move(descriptors)});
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
    return find(inode, Reading::thorough).holder;
}

std::optional<ProcessToken> SocketProcesses::knownProcessOf(std::uint64_t inode) {
    return find(inode, Reading::quick).holder;
}

std::optional<std::vector<ProcessToken>> SocketProcesses::processesOf(std::uint64_t inode) {
    return all(inode, Reading::thorough);
}

std::vector<ProcessToken> SocketProcesses::knownProcessesOf(std::uint64_t inode) {
    return all(inode, Reading::quick).value_or(std::vector<ProcessToken>{});
}

std::optional<std::vector<ProcessToken>> SocketProcesses::all(std::uint64_t inode, Reading reading) {
    std::vector<ProcessToken> tokens;
    const auto found = find(inode, reading);
    if (found.undetermined) return std::nullopt;
    const auto& first = found.holder;
    if (!first) return tokens;
    tokens.push_back(*first);
    std::vector<Holder> others;
    {
        const std::lock_guard lock(mutex_);
        if (const auto found = sharers_.find(inode); found != sharers_.end()) others = found->second;
    }
    for (const auto& other : others) {
        std::shared_ptr<const Process> process;
        {
            const std::lock_guard lock(mutex_);
            process = living(other);
        }
        if (!process && reading == Reading::thorough) process = remember(other);
        // A quick reading names all of them or none: judging a flow by some of its holders would let it pass
        // for the others.
        if (!process && reading == Reading::quick) return std::vector<ProcessToken>{};
        if (process && process->token.pid() != first->pid()) tokens.push_back(process->token);
    }
    return tokens;
}

SocketProcesses::Found SocketProcesses::find(std::uint64_t inode, Reading reading) {
    const bool quick = reading == Reading::quick;
    std::vector<std::pair<std::shared_ptr<const Process>, std::array<int, 4>>> recent;
    std::optional<Holder> unread;
    {
        const std::lock_guard lock(mutex_);
        if (const auto found = holders_.find(inode); found != holders_.end()) {
            const auto holder = found->second;
            if (const auto process = living(holder)) return {process->token};
            // Its process is gone, or was forgotten: read again below.
            if (!byPid_.contains(holder.first)) unread = holder;
            if (quick) return {};
            holders_.erase(found);
        }
        for (const auto& process : processes_) {
            if (recent.size() == limits_.recentHolders) break;
            recent.emplace_back(process, process->lastSockets);
        }
    }
    if (unread) {
        if (const auto process = remember(*unread)) {
            const std::lock_guard lock(mutex_);
            holders_[inode] = *unread;
            return {process->token};
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + limits_.timeLimit;
    // The other sockets read on the way are remembered too: a program opening connections from several
    // threads holds the next ones to be looked up at the descriptor numbers tried first.
    std::vector<std::uint64_t> others;
    for (const auto& [process, hints] : recent) {
        const int descriptors = process->descriptors.get();
        int at = -1;
        others.clear();
        for (const int hint : hints) {
            if (hint < 0) break;
            const auto found = socketAt(descriptors, std::to_string(hint).c_str());
            if (found == inode) {
                at = hint;
                break;
            }
            if (found) others.push_back(*found);
        }
        if (at < 0 && !quick) {
            forEachSocket(descriptors, [&](std::uint64_t found, int number) {
                if (found == inode && at < 0) at = number;
            });
        }
        // Still alive after the read: the descriptors read were its own.
        if ((at >= 0 || !others.empty()) && lives(process->pidfd.get())) {
            const auto pid = process->token.pid();
            const Holder holder{pid, process->token.pidVersion()};
            const std::lock_guard lock(mutex_);
            if (holders_.size() + others.size() >= limits_.capacity) holders_.clear();
            for (const auto other : others) holders_.emplace(other, holder);
            if (at >= 0) {
                holders_[inode] = holder;
                auto& last = process->lastSockets;
                auto known = std::find(last.begin(), last.end(), at);
                if (known == last.end()) known = last.end() - 1;
                std::rotate(last.begin(), known, known + 1);
                last.front() = at;
                if (const auto named = byPid_.find(pid); named != byPid_.end() && *named->second == process)
                    processes_.splice(processes_.begin(), processes_, named->second);
                return {process->token};
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
    }
    if (quick) return {};
    if (const auto holder = amongNewProcesses(inode, deadline)) {
        if (const auto process = remember(*holder)) return {process->token};
    }
    auto [fresh, sharers, complete] = walk(inode);
    const auto found = fresh.find(inode);
    const auto holder = found == fresh.end() ? std::nullopt : std::optional(found->second);
    {
        const std::lock_guard lock(mutex_);
        holders_ = std::move(fresh);
        sharers_ = std::move(sharers);
        if (holder)
            if (const auto process = living(*holder)) return {process->token};
    }
    // A walk cut short by its bounds cannot say that no process holds the socket: a user's processes may have
    // been made to hold it up.
    if (!holder) return {.undetermined = !complete};
    const auto process = remember(*holder);
    if (!process) return {};
    return {process->token};
}

void SocketProcesses::readProcess(int processFolder, pid_t pid, std::uint32_t version, std::uint64_t wanted,
                                  Holders& holders, Sharers& sharers) const {
    const UniqueFd descriptors(::openat(processFolder, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!descriptors) return;
    const Holder self(pid, version);
    forEachSocket(descriptors.get(), [&](std::uint64_t inode, int) {
        if (holders.size() >= limits_.capacity && inode != wanted) return;
        const auto [slot, isNew] = holders.emplace(inode, self);
        if (isNew || slot->second.first == pid) return;
        // Shared: the lowest pid claims it, the others are kept beside it, within their bounds.
        auto& others = sharers[inode];
        const auto other = slot->second.first > pid ? std::exchange(slot->second, self) : self;
        if (others.size() < limits_.sharersPerSocket && sharers.size() <= limits_.capacity) others.push_back(other);
    });
    // A pid reused while its descriptors were read: they may be the successor's, named with the wrong version.
    const auto after = currentPidVersion(pid);
    if (after && *after == version) return;
    std::erase_if(holders, [&](const auto& item) { return item.second.first == pid; });
    for (auto& [inode, others] : sharers)
        std::erase_if(others, [&](const Holder& other) { return other.first == pid; });
}

std::optional<SocketProcesses::Holder>
SocketProcesses::amongNewProcesses(std::uint64_t wanted, std::chrono::steady_clock::time_point deadline) {
    const Directory all(::opendir("/proc"));
    if (!all) return std::nullopt;
    std::vector<pid_t> pids;
    while (const auto* entry = ::readdir(all.get())) {
        if (pids.size() == limits_.processLimit) break;
        if (const auto pid = wholeNumber<pid_t>(entry->d_name)) pids.push_back(*pid);
    }
    std::sort(pids.begin(), pids.end());
    // Those started since the last listing, and the newest of those before: a look-up running beside the one
    // that listed them first must still find them.
    std::vector<pid_t> started;
    {
        const std::lock_guard lock(mutex_);
        if (!listed_) {
            listed_ = std::move(pids);
            return std::nullopt;
        }
        std::set_difference(pids.begin(), pids.end(), listed_->begin(), listed_->end(), std::back_inserter(started));
        started.insert(started.end(), lastStarted_.begin(), lastStarted_.end());
        listed_ = std::move(pids);
    }
    // The newest first: the socket is the newest process's more often than not. Pids are handed out rising from
    // the last one given, and wrap.
    const auto last = lastPid();
    std::sort(started.begin(), started.end(), [last](pid_t a, pid_t b) {
        const bool aWrapped = a > last;
        const bool bWrapped = b > last;
        return aWrapped != bWrapped ? bWrapped : a > b;
    });
    started.erase(std::unique(started.begin(), started.end()), started.end());
    {
        const std::lock_guard lock(mutex_);
        lastStarted_.assign(started.begin(), started.begin() + std::min(started.size(), limits_.recentHolders));
    }
    Holders holders;
    Sharers sharers;
    for (const auto pid : started) {
        if (std::chrono::steady_clock::now() >= deadline) break;
        const auto name = std::to_string(pid);
        const UniqueFd folder(::openat(dirfd(all.get()), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder) continue;
        const auto version = currentPidVersion(pid);
        if (!version) continue;
        // Every one is read, not only up to the first holder: a socket handed on to a new process, or inherited
        // by one, is judged for each of them.
        readProcess(folder.get(), pid, *version, wanted, holders, sharers);
    }
    const auto found = holders.find(wanted);
    if (found == holders.end()) return std::nullopt;
    const auto holder = found->second;
    // The other sockets of the new processes are theirs too: their next flows are known at once.
    const std::lock_guard lock(mutex_);
    if (holders_.size() + holders.size() >= limits_.capacity) holders_.clear();
    holders_.merge(holders);
    holders_[wanted] = holder;
    for (auto& [inode, others] : sharers) {
        if (sharers_.size() >= limits_.capacity) break;
        sharers_[inode] = std::move(others);
    }
    return holder;
}

SocketProcesses::Walk SocketProcesses::walk(std::uint64_t wanted) const {
    Holders holders;
    Sharers sharers;
    const auto deadline = std::chrono::steady_clock::now() + limits_.timeLimit;
    const Directory all(::opendir("/proc"));
    if (!all) return {};
    std::size_t read = 0;
    bool complete = true;
    while (const auto* entry = ::readdir(all.get())) {
        const auto pid = wholeNumber<std::uint64_t>(entry->d_name);
        if (!pid) continue;
        if (read++ == limits_.processLimit || std::chrono::steady_clock::now() >= deadline) {
            complete = false;
            break;
        }
        const UniqueFd folder(::openat(dirfd(all.get()), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder) continue;
        const auto version = currentPidVersion(static_cast<pid_t>(*pid));
        if (version) readProcess(folder.get(), static_cast<pid_t>(*pid), *version, wanted, holders, sharers);
    }
    return {std::move(holders), std::move(sharers), complete};
}

} // namespace mirelund::platform
