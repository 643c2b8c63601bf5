#pragma once

#include "Platform/CodeSigning/CodeChecker.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

namespace mirelund::platform::testing {

// Answers code checks from what the test says the code carries, instead of reading executables, and matches
// it against the requirement by the live checker's rule; where and by whom code is installed is not looked
// at. Records every check it is asked for, in order.
class StubCodeChecker final : public CodeChecker {
public:
    // What a piece of code carries, or why it cannot be examined.
    using Finding = std::expected<CodeIdentity, CodeCheckError>;

    enum class Subject { peer, file, self };
    struct Check {
        Subject subject = Subject::peer;
        std::filesystem::path file; // for a file check
        CodeRequirement requirement;

        bool operator==(const Check&) const = default;
    };

    StubCodeChecker();

    // Every peer carries this; at first, none does (`noIdentity`).
    void setPeer(Finding finding);
    // The file at `path` carries this; a path never set is `unreadable`, as a missing file is.
    void setFile(const std::filesystem::path& path, Finding finding);
    // This process carries this; at first, nothing (`noIdentity`).
    void setSelf(Finding finding);

    [[nodiscard]] std::vector<Check> checks() const;

    [[nodiscard]] std::expected<void, CodeCheckError> checkPeer(const PeerCredentials& peer,
                                                                const CodeRequirement& requirement) const override;
    [[nodiscard]] std::expected<void, CodeCheckError> checkFile(const std::filesystem::path& path,
                                                                const CodeRequirement& requirement) const override;
    [[nodiscard]] std::expected<void, CodeCheckError> checkSelf(const CodeRequirement& requirement) const override;

private:
    [[nodiscard]] std::expected<void, CodeCheckError> judge(Check check, std::string_view subject,
                                                            const Finding& finding) const;

    mutable std::mutex mutex_;
    Finding peer_;
    Finding self_;
    std::map<std::filesystem::path, Finding> files_;
    mutable std::vector<Check> checks_;
};

} // namespace mirelund::platform::testing
