/*
 * Computes the SHA-256 of executables and remembers it under a key made from the file's metadata.
 * digestOf looks in the map first; on a miss it marks the key as being read, lets go of the mutex,
 * has readDigest hash the content, and stores the result under the mutex again. The mutex guards
 * the map, the set of keys being read and the queue that decides what is forgotten.
 */
#include "Platform/AppIdentity/ExecutableDigests.h"

#include <openssl/evp.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace mirelund::platform {
namespace {

constexpr off_t kMaxExecutableSize = off_t{1} << 30;

std::optional<ContentDigest> readDigest(int fd) {
    const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> hashing(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!hashing || EVP_DigestInit_ex(hashing.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
    std::vector<char> buffer(1 << 16);
    off_t total = 0;
    for (;;) {
        // Reading at an explicit offset leaves the descriptor's own offset alone, and an
        // interrupted read is simply repeated at the same place.
        const auto count = ::pread(fd, buffer.data(), buffer.size(), total);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) break;
        total += count;
        // The caller checked the size already, but the file may have grown since.
        if (total > kMaxExecutableSize) return std::nullopt;
        if (EVP_DigestUpdate(hashing.get(), buffer.data(), static_cast<std::size_t>(count)) != 1) return std::nullopt;
    }
    ContentDigest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(hashing.get(), digest.data(), &length) != 1 || length != digest.size()) return std::nullopt;
    return digest;
}

} // namespace

std::optional<ContentDigest> ExecutableDigests::digestOf(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > kMaxExecutableSize)
        return std::nullopt;
    const Key key{status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
    {
        std::unique_lock lock(mutex_);
        // A file another caller is reading is read once: its digest is waited for.
        reading_.wait(lock, [&] { return !beingRead_.contains(key); });
        // A waiter finds the digest here if it was stored. After a failed reading there is none,
        // and the waiter goes on to read the file itself.
        if (const auto found = digests_.find(key); found != digests_.end()) return found->second;
        beingRead_.insert(key);
    }
    std::optional<ContentDigest> digest;
    {
        // Those waiting are let go however the reading ends.
        const auto done = [this, &key](ExecutableDigests*) {
            const std::lock_guard lock(mutex_);
            beingRead_.erase(key);
            reading_.notify_all();
        };
        // The pointer serves only to run `done` at the end of the scope, also when readDigest
        // throws; nothing is deleted.
        const std::unique_ptr<ExecutableDigests, decltype(done)> reading(this, done);
        digest = readDigest(fd);
    }
    if (!digest) return std::nullopt;
    const std::lock_guard lock(mutex_);
    // The key is queued only when the map took it, so the map and the queue hold the same keys
    // even if another caller stored this digest first.
    if (digests_.emplace(key, *digest).second) {
        oldestFirst_.push_back(key);
        // With a capacity of 2, storing a third key forgets the first one stored, however recently
        // it was looked up.
        if (oldestFirst_.size() > capacity_) {
            digests_.erase(oldestFirst_.front());
            oldestFirst_.pop_front();
        }
    }
    return digest;
}

} // namespace mirelund::platform
