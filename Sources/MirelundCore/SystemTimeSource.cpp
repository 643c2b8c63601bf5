#include "MirelundCore/SystemTimeSource.h"

#include "MirelundCore/Text/Unicode.h"

#include <charconv>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <ranges>

namespace mirelund {
namespace {

constexpr const char* kProcStat = "/proc/stat";
constexpr const char* kBootIDFile = "/proc/sys/kernel/random/boot_id";

// Files under /proc report a size of 0, so they are read to their end rather than by their size.
std::optional<std::string> readSmallFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string contents{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) return std::nullopt;
    return contents;
}

// A clock that cannot be read (never the case for these two on Linux) reads as its origin.
timespec readClock(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return now;
}

} // namespace

Date SystemTimeSource::wallClock() const {
    const auto now = readClock(CLOCK_REALTIME);
    // Whole seconds are moved to the reference date first, so the nanoseconds keep their precision.
    const auto seconds = static_cast<std::int64_t>(now.tv_sec) - static_cast<std::int64_t>(Date::unixEpochOffset);
    return Date{static_cast<double>(seconds) + static_cast<double>(now.tv_nsec) / 1e9};
}

Date SystemTimeSource::bootTime() const {
    const auto stat = readSmallFile(kProcStat);
    return stat ? bootTimeFromProcStat(*stat) : Date::distantPast();
}

std::string SystemTimeSource::bootID() const {
    // No process outlives its boot, so one read serves for good; the countdown would read the file every second.
    static const std::string id = [] {
        const auto bytes = readSmallFile(kBootIDFile);
        return bytes ? bootIDFromFile(*bytes) : std::string();
    }();
    return id;
}

double SystemTimeSource::continuous() const {
    const auto now = readClock(CLOCK_BOOTTIME);
    const auto nanoseconds =
        static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000 + static_cast<std::uint64_t>(now.tv_nsec);
    return static_cast<double>(nanoseconds) / 1e9;
}

Date bootTimeFromProcStat(std::string_view stat) {
    constexpr std::string_view key = "btime ";
    for (const auto range : stat | std::views::split('\n')) {
        const std::string_view line(range.begin(), range.end());
        if (!line.starts_with(key)) continue;
        const auto value = line.substr(key.size());
        std::int64_t seconds = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
        if (error != std::errc() || end != value.data() + value.size()) return Date::distantPast();
        return Date::fromUnixSeconds(static_cast<double>(seconds));
    }
    return Date::distantPast();
}

std::string bootIDFromFile(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\0'));
    if (bytes.ends_with('\n')) bytes.remove_suffix(1);
    return decodeUtf8Lossy(bytes);
}

} // namespace mirelund
