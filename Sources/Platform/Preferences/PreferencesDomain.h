#pragma once

// Reads another program's preferences domain: one JSON object in "<domain>.json" in the user's configuration
// folder ($XDG_CONFIG_HOME, else ~/.config). Every read opens the file afresh, so a change by its owner is seen
// at the next read. A missing, unreadable, oversized or malformed file reads as an empty domain; the reader
// never fails and never writes.

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string_view>

namespace mirelund::platform {

class PreferencesDomain {
public:
    // Far beyond any preferences a program keeps; a larger file is not read.
    static constexpr std::size_t maxFileBytes = 1024 * 1024;

    explicit PreferencesDomain(std::filesystem::path file) : file_(std::move(file)) {}
    // The domain of `domain` in the calling user's configuration folder.
    [[nodiscard]] static PreferencesDomain ofApplication(std::string_view domain);

    // The value stored under `key`, as it is stored; absent when there is none.
    [[nodiscard]] std::optional<nlohmann::json> read(std::string_view key) const;

    [[nodiscard]] const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
};

} // namespace mirelund::platform
