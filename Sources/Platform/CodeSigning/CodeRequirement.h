#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace mirelund::platform {

// Who a program says it is: the identity record built into each of our executables.
struct CodeIdentity {
    std::string identifier;
    std::string team;

    bool operator==(const CodeIdentity&) const = default;
};

// What one side of a connection demands of the other, read from a requirement text of exactly this form:
//
//     identifier "<identifier>" and anchor apple generic and certificate leaf[subject.OU] = "<team>"
//
// Words are separated by white space, of any amount; a quoted value is not empty and holds printable ASCII
// without quotes or backslashes. The anchor clause stands for "installed by root": the checker demands that
// the executable and every folder above it be owned by root and writable by no one else. Any other text,
// however close, is refused, so that a requirement we cannot enforce is never taken as one we can.
struct CodeRequirement {
    std::string identifier;
    std::string team;

    [[nodiscard]] bool isSatisfiedBy(const CodeIdentity& identity) const {
        return identity.identifier == identifier && identity.team == team;
    }
    bool operator==(const CodeRequirement&) const = default;
};

// Where a requirement text left the grammar, and what it should have had there.
struct RequirementError {
    std::size_t offset = 0; // in bytes from the start of the text
    std::string expected;

    [[nodiscard]] std::string describe() const;
    bool operator==(const RequirementError&) const = default;
};

[[nodiscard]] std::expected<CodeRequirement, RequirementError> parseRequirement(std::string_view text);

} // namespace mirelund::platform
