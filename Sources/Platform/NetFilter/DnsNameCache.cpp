/*
 * Keeps address entries in a list ordered by use, with a hash map from each address to its place
 * in the list; the two change together and hold the same addresses. Recording an answer and
 * looking up an address both move the entry to the front, so the back is the one to evict. No
 * timer runs: lapsed names stay, and their addresses count towards the size, until a lookup or an
 * eviction removes them.
 */
#include "Platform/NetFilter/DnsNameCache.h"

#include <algorithm>
#include <chrono>

namespace mirelund::platform {
namespace {

constexpr Duration kShortestLife = std::chrono::minutes(1);
constexpr Duration kLongestLife = std::chrono::hours(24);

std::string folded(std::string_view name) {
    while (name.ends_with('.')) name.remove_suffix(1);
    std::string text(name);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

} // namespace

// At least one of each, since evicting at a capacity of zero would take the back of an empty list.
DnsNameCache::DnsNameCache(std::size_t capacity, std::size_t namesPerAddress)
    : capacity_(std::max<std::size_t>(capacity, 1)), namesPerAddress_(std::max<std::size_t>(namesPerAddress, 1)) {}

void DnsNameCache::remember(const DnsAnswers& answers, Duration now) {
    const auto name = folded(answers.name);
    if (name.empty()) return;
    for (const auto& answer : answers.addresses) {
        // A TTL of 5 s is kept for 60 s, and one of 100000 s for 86400 s.
        const Duration life =
            std::clamp<Duration>(std::chrono::seconds(answer.ttlSeconds), kShortestLife, kLongestLife);
        auto found = byAddress_.find(answer.address);
        if (found == byAddress_.end()) {
            if (byAddress_.size() == capacity_) {
                // The map goes first, because its key is read from the list entry removed next.
                byAddress_.erase(recentFirst_.back().address);
                recentFirst_.pop_back();
            }
            recentFirst_.push_front({answer.address, {}});
            found = byAddress_.emplace(answer.address, recentFirst_.begin()).first;
        } else {
            // Splicing relinks the node without copying it, so the iterator in the map stays
            // valid.
            recentFirst_.splice(recentFirst_.begin(), recentFirst_, found->second);
        }
        auto& names = found->second->names;
        const auto known = std::find_if(names.begin(), names.end(), [&](const Name& n) { return n.name == name; });
        if (known != names.end()) {
            // The later answer's life counts, however short.
            known->expiry = now + life;
            // Brings the renewed name to the front and keeps the order of the others.
            std::rotate(names.begin(), known, known + 1);
            continue;
        }
        if (names.size() == namesPerAddress_) {
            names.erase(std::min_element(names.begin(), names.end(),
                                         [](const Name& a, const Name& b) { return a.expiry < b.expiry; }));
        }
        names.insert(names.begin(), Name{name, now + life});
    }
}

std::vector<std::string> DnsNameCache::namesOf(const IpAddress& address, Duration now) {
    std::vector<std::string> alive;
    const auto found = byAddress_.find(address);
    if (found == byAddress_.end()) return alive;
    auto& names = found->second->names;
    std::erase_if(names, [now](const Name& n) { return n.expiry <= now; });
    if (names.empty()) {
        recentFirst_.erase(found->second);
        byAddress_.erase(found);
        return alive;
    }
    recentFirst_.splice(recentFirst_.begin(), recentFirst_, found->second);
    alive.reserve(names.size());
    for (const auto& n : names) alive.push_back(n.name);
    return alive;
}

} // namespace mirelund::platform
