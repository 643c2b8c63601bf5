#include "DaemonService/ReplacementCheck.h"

#include "MirelundCore/HashCombine.h"
#include "MirelundCore/Identities.h"

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <string_view>

std::size_t std::hash<mirelund::daemon::FileIdentity>::operator()(
    const mirelund::daemon::FileIdentity& identity) const noexcept {
    using mirelund::hashCombine;
    const std::hash<std::uint64_t> unsignedHash;
    const std::hash<std::int64_t> signedHash;
    std::size_t seed = unsignedHash(identity.device);
    seed = hashCombine(seed, unsignedHash(identity.inode));
    seed = hashCombine(seed, signedHash(identity.size));
    seed = hashCombine(seed, signedHash(identity.modifiedSeconds));
    return hashCombine(seed, signedHash(identity.modifiedNanoseconds));
}

namespace mirelund::daemon {
namespace {

using HandoverPolicy::Replacement;

constexpr const char* kOwnExecutable = "/proc/self/exe";

// The path the kernel records for the running executable, without the mark it adds once that file is gone
// from its path: the path is where an update puts the new program.
[[nodiscard]] std::filesystem::path ownExecutablePath() {
    std::string target(PATH_MAX, '\0');
    const auto length = ::readlink(kOwnExecutable, target.data(), target.size());
    if (length < 0) return {};
    target.resize(static_cast<std::size_t>(length));
    constexpr std::string_view kDeleted = " (deleted)";
    if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
    return target;
}

} // namespace

ReplacementCheck::Executable ReplacementCheck::ownExecutable() {
    // Stat of the link reaches the file the process runs from, even when another file has already taken its
    // path, so an update that lands before this call is still seen as a replacement.
    return {ownExecutablePath(), identity(kOwnExecutable)};
}

std::optional<FileIdentity> ReplacementCheck::identity(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{
        .device = static_cast<std::uint64_t>(status.st_dev),
        .inode = static_cast<std::uint64_t>(status.st_ino),
        .size = static_cast<std::int64_t>(status.st_size),
        .modifiedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec),
        .modifiedNanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec),
    };
}

bool ReplacementCheck::meetsRequirement(const platform::CodeChecker& checker,
                                        const platform::CodeRequirement& requirement,
                                        const platform::Logger& logger) {
    const auto checked = checker.checkSelf(requirement);
    if (checked) return true;
    // Not being able to look at ourselves says nothing about what clients find, so it does not stop us from
    // waiting for them.
    if (checked.error().problem == platform::CodeCheckProblem::unreadable) return true;
    logger.notice(fmt::format("the self-check's status: {}", static_cast<int>(checked.error().problem)));
    return false;
}

ReplacementCheck::ReplacementCheck(Executable executable, platform::CodeRequirement requirement,
                                   const platform::CodeChecker& checker, std::shared_ptr<platform::LogSink> logSink)
    : executable_(std::move(executable)), requirement_(std::move(requirement)), checker_(checker),
      log_(std::move(logSink), LogSubsystem::daemon(), "handover") {}

Replacement ReplacementCheck::replacement() {
    const auto current = identity(executable_.path);
    if (!current) return Replacement::missing;
    if (!executable_.launched || *current == *executable_.launched) return Replacement::sameFile;
    if (const auto known = verdicts_.find(*current); known != verdicts_.end()) {
        return known->second ? Replacement::validated : Replacement::unvalidated;
    }
    const bool satisfies = checker_.checkFile(executable_.path, requirement_).has_value();
    verdicts_.emplace(*current, satisfies);
    const auto path = executable_.path.string();
    if (satisfies) {
        log_.notice(fmt::format("another daemon is at {} and satisfies our requirement", path));
        return Replacement::validated;
    }
    log_.error(fmt::format("the file at {} is not this daemon and does not satisfy our requirement — staying", path));
    return Replacement::unvalidated;
}

bool ReplacementCheck::stillServable() {
    const auto current = identity(executable_.path);
    if (!current) return true;
    if (unservable_.contains(*current)) return false;
    if (meetsRequirement(checker_, requirement_, log_)) {
        if (saidServable_.insert(*current).second) {
            log_.notice("this daemon still meets the requirement its clients pin — it waits for a quiet moment "
                        "before handing over");
        }
        return true;
    }
    unservable_.insert(*current);
    log_.notice("this daemon no longer meets the requirement its clients pin — no client can hear it, so it does "
                "not wait for a quiet moment");
    return false;
}

} // namespace mirelund::daemon
