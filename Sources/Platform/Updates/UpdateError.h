#pragma once

#include <string>
#include <string_view>

namespace mirelund::platform {

// Why an update check or install ended without an update, in the updater's own error domain. `description` is
// one whole sentence for the person; `noUpdateFound` is how a check that found nothing newer ends.
struct UpdateError {
    enum class Code {
        feedUnreachable = 1,
        feedUnreadable = 2,
        downloadFailed = 3,
        tooLarge = 4,
        stalled = 5,
        signatureInvalid = 6,
        wrongBundle = 7,
        unsafeArchive = 8,
        installFailed = 9,
        installRefused = 10,
        relaunchFailed = 11,
        cancelled = 12,
        noUpdateFound = 1001,
    };

    static constexpr std::string_view domain = "com.example.mirelund.updates";

    Code code = Code::installFailed;
    std::string description;

    [[nodiscard]] int number() const { return static_cast<int>(code); }

    bool operator==(const UpdateError&) const = default;
};

} // namespace mirelund::platform
