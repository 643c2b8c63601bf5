#include "DaemonService/ReplacementCheck.h"

#include "MirelundCore/HashCombine.h"
#include "MirelundCore/Identities.h"
#include "Platform/Runtime/UniqueFd.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

std::size_t
std::hash<mirelund::daemon::FileIdentity>::operator()(const mirelund::daemon::FileIdentity& identity) const noexcept {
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
// Far above any build of the daemon; a larger file is not read through on the ticker's queue.
constexpr std::int64_t kMaxProgramSize = std::int64_t{256} << 20;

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
    auto running = std::make_shared<const platform::UniqueFd>(
        ::open(kOwnExecutable, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!*running) running.reset();
    return {ownExecutablePath(), identity(kOwnExecutable), std::nullopt, std::move(running)};
}

namespace {

#define MIRELUND_TEXT_OF(value) #value
#define MIRELUND_TEXT(value) MIRELUND_TEXT_OF(value)

// The hashing calls, from a crypto library loaded on the first digest rather than at start: the daemon
// hashes only when a file has been put at its path, and loading the library costs every start its time and
// memory.
struct HashingLibrary {
    decltype(&EVP_MD_CTX_new) newContext;
    decltype(&EVP_MD_CTX_free) freeContext;
    decltype(&EVP_sha256) sha256;
    decltype(&EVP_DigestInit_ex) init;
    decltype(&EVP_DigestUpdate) update;
    decltype(&EVP_DigestFinal_ex) final;

    // Nothing when the library or one of its calls is missing: no digest can then be had, so that nothing is
    // taken for a replacement.
    [[nodiscard]] static const std::optional<HashingLibrary>& loaded() {
        static const std::optional<HashingLibrary> calls = load();
        return calls;
    }

private:
    [[nodiscard]] static std::optional<HashingLibrary> load() {
        // Never closed: it is one per process, as the dynamic linker's own table is.
        void* library = ::dlopen("libcrypto.so." MIRELUND_TEXT(OPENSSL_SHLIB_VERSION), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return std::nullopt;
        HashingLibrary calls{};
        const bool resolved =
            resolve(library, "EVP_MD_CTX_new", calls.newContext) &&
            resolve(library, "EVP_MD_CTX_free", calls.freeContext) && resolve(library, "EVP_sha256", calls.sha256) &&
            resolve(library, "EVP_DigestInit_ex", calls.init) && resolve(library, "EVP_DigestUpdate", calls.update) &&
            resolve(library, "EVP_DigestFinal_ex", calls.final);
        if (!resolved) return std::nullopt;
        return calls;
    }

    template <typename Call>
    [[nodiscard]] static bool resolve(void* library, const char* name, Call& call) {
        call = reinterpret_cast<Call>(::dlsym(library, name));
        return call != nullptr;
    }
};

} // namespace

std::optional<ReplacementCheck::Digest> ReplacementCheck::digest(const std::filesystem::path& path) {
    const platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file) return std::nullopt;
    return digestOf(file.get());
}

std::optional<ReplacementCheck::Digest> ReplacementCheck::digestOf(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > kMaxProgramSize) {
        return std::nullopt;
    }
    const auto& crypto = HashingLibrary::loaded();
    if (!crypto) return std::nullopt;
    const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> hashing(crypto->newContext(), crypto->freeContext);
    if (!hashing || crypto->init(hashing.get(), crypto->sha256(), nullptr) != 1) return std::nullopt;
    std::array<char, 1 << 16> buffer{};
    std::int64_t total = 0;
    for (;;) {
        const auto count = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(total));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) break;
        // A file still growing past the bound is read no further than the bound.
        total += count;
        if (total > kMaxProgramSize) return std::nullopt;
        if (crypto->update(hashing.get(), buffer.data(), static_cast<std::size_t>(count)) != 1) return std::nullopt;
    }
    Digest result{};
    unsigned int length = 0;
    if (crypto->final(hashing.get(), result.data(), &length) != 1 || length != result.size()) return std::nullopt;
    return result;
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
                                        const platform::CodeRequirement& requirement, const platform::Logger& logger) {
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

std::optional<bool> ReplacementCheck::holdsAnotherProgram(const FileIdentity& current) {
    if (lastRead_ && lastRead_->first == current) return lastRead_->second;
    const auto content = digest(executable_.path);
    std::optional<bool> another;
    // Our program in another file is still a new file to clients: they trust no process whose file has left
    // its path, so only the very file we run from, touched, can keep us serving.
    if (content) another = *content != *launchedContent() || !isLaunchedFile(current);
    lastRead_.emplace(current, another);
    if (another == false) {
        log_.notice(fmt::format("the file at {} changed on disk but holds this daemon's own program — staying",
                                executable_.path.string()));
    }
    return another;
}

const std::optional<ReplacementCheck::Digest>& ReplacementCheck::launchedContent() {
    if (!executable_.content && executable_.running) {
        executable_.content = digestOf(executable_.running->get());
        executable_.running.reset();
    }
    return executable_.content;
}

bool ReplacementCheck::isLaunchedFile(const FileIdentity& current) const {
    return current.device == executable_.launched->device && current.inode == executable_.launched->inode;
}

Replacement ReplacementCheck::replacement() {
    const auto current = identity(executable_.path);
    if (!current) return Replacement::missing;
    if (!executable_.launched || *current == *executable_.launched || !launchedContent()) {
        return Replacement::sameFile;
    }
    // A touch changes the times alone; handing over for it would restart the daemon for nothing. Reading the
    // file first also keeps the signature check away from anything but a regular file.
    const auto another = holdsAnotherProgram(*current);
    if (!another) return Replacement::missing;
    if (!*another) return Replacement::sameFile;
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
