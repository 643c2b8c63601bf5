#pragma once

#include <filesystem>
#include <string>

namespace mirelund::app {

// Why the move into the Applications folder did not happen.
struct RelocationFailure {
    enum class Kind {
        // Something is already at `url`; it is never replaced.
        alreadyInstalled,
        // The system refused the copy; `description` is its reason.
        notPermitted,
        failed,
    };

    Kind kind = Kind::failed;
    std::filesystem::path url; // only for alreadyInstalled
    std::string description;   // not for alreadyInstalled

    [[nodiscard]] static RelocationFailure alreadyInstalled(std::filesystem::path url) {
        return {Kind::alreadyInstalled, std::move(url), {}};
    }
    [[nodiscard]] static RelocationFailure notPermitted(std::string description) {
        return {Kind::notPermitted, {}, std::move(description)};
    }
    [[nodiscard]] static RelocationFailure failed(std::string description) {
        return {Kind::failed, {}, std::move(description)};
    }

    // The sentence the user sees.
    [[nodiscard]] std::string message() const;

    bool operator==(const RelocationFailure&) const = default;
};

} // namespace mirelund::app
