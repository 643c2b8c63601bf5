#pragma once

#include "Platform/Paths/SystemPaths.h"
#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/SerialQueue.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace mirelund::platform {

struct DoorbellError {
    std::string call;    // the system call that failed, "name" for a name that cannot be a file name, or "owner"
                         // for a posting folder of another user
    std::string subject; // the file or folder it concerned, or the name
    int code = 0;        // errno; EINVAL for a refused name

    [[nodiscard]] std::string describe() const;
    bool operator==(const DoorbellError&) const = default;
};

// Hears one doorbell until it goes away. Destroying it stops the deliveries: on the listener's queue at once,
// from another thread after any delivery already under way.
class DoorbellListener {
private:
    friend class Doorbells;
    explicit DoorbellListener(Cancellable watch) : watch_(std::move(watch)) {}

    Cancellable watch_; // its work owns what the listener reads
};

// Tells, when asked, whether a doorbell rang since it last told.
class DoorbellCheck {
public:
    DoorbellCheck(std::filesystem::path file, std::uint64_t seen) : file_(std::move(file)), seen_(seen) {}

    // True when the doorbell rang since the previous check, or since registration for the first one; any
    // number of rings in between count as one.
    [[nodiscard]] std::expected<bool, DoorbellError> check();

private:
    std::filesystem::path file_;
    std::uint64_t seen_;
};

// Doorbells without payload, by name, shared by every process on one system root. Each is a counter file in
// the runtime folder's doorbells folder (see doorbellPath): posting replaces it, by rename, with one that counts
// one more, and listeners and checks compare it with the value they last saw, so rings that come close together
// may merge into one, and a listener or check hears only rings posted after it registered. A post after a
// reader's last look always counts past what that reader saw, also when posters race.
//
// Whoever posts first creates the folders (mode 0755) and the counter file (mode 0644). The daemon, which
// runs as root, posts first, so the folder is root's and only root can ring: a listener can trust a ring it
// hears. A listener may register before any of that exists; it waits for the folders to appear, and it hears
// the counter's name in the folder, whichever file holds it.
//
// Readers take no lock. Posters take turns on a lock in a folder of the posting user's alone (".posting" in the
// doorbells folder, mode 0700), so nothing another user can open, lock or keep open holds a post up; a post
// refuses such a folder that belongs to anyone else.
class Doorbells {
public:
    explicit Doorbells(SystemRoot root) : root_(std::move(root)) {}

    // Rings `name`. Safe from any thread and any process of the posting user at once: every post counts. Waits
    // only for other posts.
    [[nodiscard]] std::expected<void, DoorbellError> post(std::string_view name) const;
    // Calls `onRing` on `queue` after `name` rang, once for any number of rings heard together.
    [[nodiscard]] std::expected<DoorbellListener, DoorbellError> listen(std::string_view name, SerialQueue& queue,
                                                                        Work onRing) const;
    // For polling `name` rather than hearing it.
    [[nodiscard]] std::expected<DoorbellCheck, DoorbellError> registerCheck(std::string_view name) const;

private:
    [[nodiscard]] std::expected<std::filesystem::path, DoorbellError> fileOf(std::string_view name) const;

    SystemRoot root_;
};

} // namespace mirelund::platform
