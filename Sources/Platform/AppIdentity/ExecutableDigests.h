#pragma once

// The SHA-256 of executables' content, remembered by device, inode, size and modification time, so a file is
// read again only when it may have changed. At most `capacity` files are remembered, the oldest forgotten
// first. A file over 1 GiB, or one that cannot be read, has no digest. Safe from any thread; the file is read
// with no lock held, and by one caller at a time: others asking for it meanwhile wait for that reading.

#include <sys/types.h>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <optional>
#include <tuple>

namespace mirelund::platform {

using ContentDigest = std::array<unsigned char, 32>;

class ExecutableDigests {
public:
    explicit ExecutableDigests(std::size_t capacity = 4096) : capacity_(capacity) {}

    // Of the open file `fd`, read from its start whatever its offset.
    [[nodiscard]] std::optional<ContentDigest> digestOf(int fd);

private:
    using Key = std::tuple<dev_t, ino_t, off_t, std::int64_t, std::int64_t>;

    std::size_t capacity_;
    std::mutex mutex_;
    std::map<Key, ContentDigest> digests_;
    std::set<Key> beingRead_;
    std::condition_variable reading_;
    std::deque<Key> oldestFirst_;
};

} // namespace mirelund::platform
