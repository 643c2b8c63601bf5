/*
 * Keeps a set of random tokens in a text file, one decimal number per line. Taking and releasing
 * follow the same path: get the lock, load the whole set, change it in memory and write it back.
 * The lock object lives until the method returns, so the read and the write form one step for
 * other processes that use the same lock. On a failure the caller gets an error in place of a
 * token or a count.
 */
#include "PfTool/EnableReferences.h"

#include "MirelundCore/Files/FileSystem.h"

#include <charconv>
#include <fcntl.h>
#include <random>
#include <ranges>
#include <set>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace mirelund::pftool {

namespace {

using Tokens = std::set<std::uint64_t>;

Failure fileFailure(const FileError& error) { return Failure{error.describe()}; }

// Holds the lock file's exclusive lock for as long as it lives.
class Lock {
public:
    static std::expected<Lock, Failure> acquire(const std::filesystem::path& folder) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) return std::unexpected(Failure{"cannot create " + folder.string() + ": " + error.message()});
        const auto path = folder / "enable-references.lock";
        // O_NOFOLLOW refuses a symbolic link in the lock file's place. O_CLOEXEC keeps the
        // descriptor out of programs this process executes, which could otherwise go on holding
        // the lock.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return std::unexpected(fileFailure(lastFileError("open", path)));
        // Wrapped before locking, so the descriptor is closed on the failure path too.
        Lock lock(fd);
        int locked = 0;
        // Waits until the current holder lets go; a signal that interrupts the wait only starts it
        // again.
        do locked = ::flock(fd, LOCK_EX);
        while (locked != 0 && errno == EINTR);
        if (locked != 0) return std::unexpected(fileFailure(lastFileError("flock", path)));
        return lock;
    }
    // The source is left with -1, so just one object closes the descriptor. A second close could
    // hit an unrelated file that has since been given the same number.
    Lock(Lock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
        // Closing the descriptor gives up the lock; the lock file itself stays for the next run.
        if (fd_ >= 0) ::close(fd_);
    }

private:
    explicit Lock(int fd) : fd_(fd) {}
    int fd_;
};

std::expected<Tokens, Failure> load(const std::filesystem::path& file) {
    const auto text = readWholeFile(file);
    if (!text) {
        // No file yet means that no reference is held, as before the first take().
        if (text.error().isMissingFile()) return Tokens{};
        return std::unexpected(fileFailure(text.error()));
    }
    Tokens tokens;
    for (const auto piece : std::views::split(*text, '\n')) {
        const std::string_view line(piece.begin(), piece.end());
        if (line.empty()) continue;
        std::uint64_t token = 0;
        const auto [stop, error] = std::from_chars(line.data(), line.data() + line.size(), token);
        // The whole line must be one number that fits 64 bits: "12x" stops at the x and is
        // refused. Failing here keeps the next save from silently dropping the tokens it could not
        // read.
        if (error != std::errc() || stop != line.data() + line.size())
            return std::unexpected(Failure{"unreadable reference file " + file.string()});
        tokens.insert(token);
    }
    return tokens;
}

std::expected<void, Failure> save(const std::filesystem::path& file, const Tokens& tokens) {
    std::string text;
    // The newline after the last token leaves an empty final piece, which load() skips.
    for (const auto token : tokens) text += std::to_string(token) + "\n";
    if (auto written = writeAtomically(file, text); !written) return std::unexpected(fileFailure(written.error()));
    return {};
}

} // namespace

EnableReferences::EnableReferences(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::expected<std::uint64_t, Failure> EnableReferences::take() const {
    // Held across load and save. Without it, two runs could both read {5}, each add a token, and
    // the later save would erase the other's.
    const auto lock = Lock::acquire(folder_);
    if (!lock) return std::unexpected(lock.error());
    const auto file = folder_ / fileName;
    auto tokens = load(file);
    if (!tokens) return std::unexpected(tokens.error());
    std::random_device random;
    // The range starts at 1 and runs to the type's maximum, so 0 is never handed out.
    std::uniform_int_distribution<std::uint64_t> anyToken(1);
    std::uint64_t token = 0;
    // Drawn again on a collision, because the set would merge equal tokens and two holders would
    // share one reference.
    do token = anyToken(random);
    while (tokens->contains(token));
    tokens->insert(token);
    // The token is returned only once it is in the file.
    if (auto saved = save(file, *tokens); !saved) return std::unexpected(saved.error());
    return token;
}

std::expected<std::size_t, Failure> EnableReferences::release(std::uint64_t token) const {
    const auto lock = Lock::acquire(folder_);
    if (!lock) return std::unexpected(lock.error());
    const auto file = folder_ / fileName;
    auto tokens = load(file);
    if (!tokens) return std::unexpected(tokens.error());
    // Returns before saving, so an unknown token leaves the file untouched.
    if (tokens->erase(token) == 0)
        return std::unexpected(Failure{"no enable reference has the token " + std::to_string(token)});
    if (auto saved = save(file, *tokens); !saved) return std::unexpected(saved.error());
    // With {5, 9} held, releasing 5 answers 1 and then releasing 9 answers 0, which tells the
    // caller that no reference is left.
    return tokens->size();
}

} // namespace mirelund::pftool
