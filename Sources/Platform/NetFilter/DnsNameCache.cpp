#include "Platform/NetFilter/DnsNameCache.h"

#include <algorithm>
#include <chrono>

namespace mirelund::platform {
namespace {

constexpr Duration kShortestLife = std::chrono::minutes(1);
constexpr Duration kLongestLife = std::chrono::hours(24);

} // namespace

DnsNameCache::DnsNameCache(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

void DnsNameCache::remember(const DnsAnswers& answers, Duration now) {
    for (const auto& answer : answers.addresses) {
        const Duration life = std::clamp<Duration>(std::chrono::seconds(answer.ttlSeconds), kShortestLife, kLongestLife);
        if (const auto found = byAddress_.find(answer.address); found != byAddress_.end()) {
            found->second->name = answers.name;
            found->second->expiry = now + life;
            recentFirst_.splice(recentFirst_.begin(), recentFirst_, found->second);
            continue;
        }
        if (byAddress_.size() == capacity_) {
            byAddress_.erase(recentFirst_.back().address);
            recentFirst_.pop_back();
        }
        recentFirst_.push_front({answer.address, answers.name, now + life});
        byAddress_.emplace(answer.address, recentFirst_.begin());
    }
}

std::optional<std::string> DnsNameCache::nameOf(const IpAddress& address, Duration now) {
    const auto found = byAddress_.find(address);
    if (found == byAddress_.end()) return std::nullopt;
    if (found->second->expiry <= now) {
        recentFirst_.erase(found->second);
        byAddress_.erase(found);
        return std::nullopt;
    }
    recentFirst_.splice(recentFirst_.begin(), recentFirst_, found->second);
    return found->second->name;
}

} // namespace mirelund::platform
