/*
 * Holds one finding for the peer, one for the program itself and one per file, each either an
 * identity or an error. Every check passes its finding to `judge`, which records the check and
 * lets `checkIdentity` compare an identity with the requirement. Thus a test sets who the code is,
 * not whether it passes. One mutex guards the findings and the record.
 */
#include "Platform/Testing/StubCodeChecker.h"

#include <fmt/format.h>

namespace mirelund::platform::testing {
namespace {

[[nodiscard]] StubCodeChecker::Finding nothing(std::string_view what) {
    return std::unexpected(CodeCheckError{CodeCheckProblem::noIdentity, fmt::format("{}: no identity record", what)});
}

} // namespace

// Until a test sets them, peer and self fail with `noIdentity`, so a forgotten setup shows as a
// refusal.
StubCodeChecker::StubCodeChecker() : peer_(nothing("peer")), self_(nothing("self")) {}

void StubCodeChecker::setPeer(Finding finding) {
    std::lock_guard lock(mutex_);
    peer_ = std::move(finding);
}

void StubCodeChecker::setFile(const std::filesystem::path& path, Finding finding) {
    std::lock_guard lock(mutex_);
    files_.insert_or_assign(path, std::move(finding));
}

void StubCodeChecker::setSelf(Finding finding) {
    std::lock_guard lock(mutex_);
    self_ = std::move(finding);
}

std::vector<StubCodeChecker::Check> StubCodeChecker::checks() const {
    std::lock_guard lock(mutex_);
    return checks_;
}

// The credentials play no part: every peer gets the same finding.
std::expected<void, CodeCheckError> StubCodeChecker::checkPeer(const PeerCredentials&,
                                                               const CodeRequirement& requirement) const {
    std::lock_guard lock(mutex_);
    return judge({Subject::peer, {}, requirement}, "peer", peer_);
}

std::expected<void, CodeCheckError> StubCodeChecker::checkFile(const std::filesystem::path& path,
                                                               const CodeRequirement& requirement) const {
    std::lock_guard lock(mutex_);
    // Paths are compared as written, without resolving: a finding set for "/a/b" does not answer
    // for "/a/./b".
    const auto found = files_.find(path);
    // A file that was not set fails as one that cannot be opened, which differs from a file
    // without an identity. It is a named local because `finding` below may refer to it.
    const Finding missing = std::unexpected(
        CodeCheckError{CodeCheckProblem::unreadable, fmt::format("open {}: No such file or directory", path.string())});
    const auto& finding = found == files_.end() ? missing : found->second;
    return judge({Subject::file, path, requirement}, path.string(), finding);
}

std::expected<void, CodeCheckError> StubCodeChecker::checkSelf(const CodeRequirement& requirement) const {
    std::lock_guard lock(mutex_);
    return judge({Subject::self, {}, requirement}, "self", self_);
}

// Expects the caller to hold `mutex_` and does not lock it, since a std::mutex cannot be locked
// twice by one thread.
std::expected<void, CodeCheckError> StubCodeChecker::judge(Check check, std::string_view subject,
                                                           const Finding& finding) const {
    // Recorded before the outcome is known, so `checks` lists failed checks too, in call order.
    checks_.push_back(check);
    if (!finding) return std::unexpected(finding.error());
    return checkIdentity(subject, *finding, check.requirement);
}

} // namespace mirelund::platform::testing
