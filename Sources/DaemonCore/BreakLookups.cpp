/*
 * Resolves names to numeric addresses on a queue and stores them for a session in the shared
 * BreakAddresses. lookUp admits one batch at a time, resolveAll works through it name by name, and
 * numericAddresses does the system calls through a replaceable table.
 */
#include "DaemonCore/BreakLookups.h"

#include <sys/socket.h>

#include <array>
#include <cstring>
#include <string_view>

namespace mirelund::daemon {

BreakLookups::Syscalls BreakLookups::Syscalls::live() { return {::getaddrinfo, ::getnameinfo, ::freeaddrinfo}; }

BreakLookups::BreakLookups(std::shared_ptr<BreakAddresses> addresses, std::unique_ptr<platform::SerialQueue> queue,
                           Resolve resolve)
    : addresses_(std::move(addresses)), resolve_(std::move(resolve)), queue_(std::move(queue)) {}

bool BreakLookups::lookUp(std::vector<std::string> names, const Uuid& session) {
    {
        const std::lock_guard lock(runningMutex_);
        // A batch asked for while another runs is refused, not queued; the caller learns this from
        // the false.
        if (running_) return false;
        running_ = true;
    }
    queue_->post([this, names = std::move(names), session] {
        resolveAll(names, session);
        // Cleared only after the last insert, so two batches never overlap.
        const std::lock_guard lock(runningMutex_);
        running_ = false;
    });
    return true;
}

void BreakLookups::resolveAll(const std::vector<std::string>& names, const Uuid& session) {
    // Stored after each name, so earlier answers are available while a slow later name is still
    // being resolved.
    for (const auto& name : names) addresses_->insert(resolve_(name), session);
}

std::set<std::string> BreakLookups::getaddrinfo(const std::string& name) {
    return numericAddresses(name, Syscalls::live());
}

namespace {

[[nodiscard]] bool reachesNoSite(std::string_view address) {
    return address.starts_with("127.") || address == "::1" || address == "0.0.0.0" || address == "::";
}

} // namespace

std::set<std::string> BreakLookups::numericAddresses(const std::string& name, const Syscalls& syscalls) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps an address from being listed again for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (syscalls.getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return {};

    std::set<std::string> addresses;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        std::array<char, NI_MAXHOST> host{};
        if (syscalls.getnameinfo(entry->ai_addr, entry->ai_addrlen, host.data(), static_cast<socklen_t>(host.size()),
                                 nullptr, 0, NI_NUMERICHOST) != 0) {
            continue;
        }
        const std::string_view text(host.data(), ::strnlen(host.data(), host.size()));
        if (!reachesNoSite(text)) addresses.emplace(text);
    }
    syscalls.freeaddrinfo(found);
    return addresses;
}

} // namespace mirelund::daemon
