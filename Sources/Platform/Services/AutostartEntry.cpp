/*
 * Writes, checks and deletes one desktop entry file that starts a program at login. Writing and
 * checking share the same rendering of the command line: `install` puts it in the file, and
 * `state` calls the entry enabled only if the Exec text found there equals a fresh rendering. A
 * change to the quoting rules therefore makes entries written earlier read as broken until they
 * are installed again. `install` and `remove` report failures with their errno, while `state`
 * folds what it cannot read into broken.
 */
#include "Platform/Services/AutostartEntry.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

namespace mirelund::platform {
namespace {

// Far larger than any entry we write; a bigger file is not ours to read.
constexpr std::uintmax_t kEntryLimit = 64 * 1024;

[[nodiscard]] ServiceError failure(std::string_view step, const std::filesystem::path& path, int error) {
    return ServiceError{std::string(AutostartEntry::kErrorDomain), error,
                        fmt::format("{} {}: {}", step, path.string(), std::generic_category().message(error))};
}

// One argument of an Exec line: quoted when it holds anything the line would split or expand, and then escaped
// as a desktop entry's string (so a backslash is written four times).
[[nodiscard]] std::string execArgument(const std::string& argument) {
    if (argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`=%") == std::string::npos) return argument;
    std::string quoted = "\"";
    for (const char c : argument) {
        // Two backslashes go before the character, one for each level of escaping: a$b becomes
        // "a\\$b", quotes included.
        if (c == '"' || c == '`' || c == '$') {
            quoted += "\\\\";
        } else if (c == '\\') {
            // Three here and the character itself below make the four.
            quoted += "\\\\\\";
        } else if (c == '%') {
            // Doubled, since a single percent sign starts a field code in an Exec line: 50% is
            // written "50%%".
            quoted += '%';
        } else if (c == '\n') {
            // Written as a backslash and the letter n; the raw character is skipped, as it would
            // end the Exec line early.
            quoted += "\\n";
            continue;
        }
        quoted += c;
    }
    return quoted + "\"";
}

// The value of `key` in the [Desktop Entry] group, as written.
[[nodiscard]] std::optional<std::string> valueOf(const std::string& text, std::string_view key) {
    std::istringstream lines(text);
    bool inGroup = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("[")) {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inGroup || !line.starts_with(key)) continue;
        auto rest = std::string_view(line).substr(key.size());
        while (rest.starts_with(' ')) rest.remove_prefix(1);
        // Rejects longer keys that merely begin with `key`: looking for Exec, a line "ExecX=1"
        // leaves "X=1" here and is passed over.
        if (!rest.starts_with('=')) continue;
        rest.remove_prefix(1);
        while (rest.starts_with(' ')) rest.remove_prefix(1);
        return std::string(rest);
    }
    return std::nullopt;
}

} // namespace

// `file_` is built from `folder_`, so `folder_` must stay declared before it in the class.
AutostartEntry::AutostartEntry(std::filesystem::path autostartFolder, std::string id, std::filesystem::path executable,
                               std::vector<std::string> arguments, std::string name)
    : folder_(std::move(autostartFolder)), file_(folder_ / (id + ".desktop")), executable_(std::move(executable)),
      arguments_(std::move(arguments)), name_(std::move(name)) {}

std::string AutostartEntry::execLine() const {
    auto line = execArgument(executable_.string());
    for (const auto& argument : arguments_) line += " " + execArgument(argument);
    return line;
}

std::string AutostartEntry::contents() const {
    return fmt::format("[Desktop Entry]\nType=Application\nName={}\nExec={}\nTerminal=false\nNoDisplay=true\n"
                       "X-GNOME-Autostart-enabled=true\n",
                       name_, execLine());
}

AutostartEntry::State AutostartEntry::state() const {
    // `lstat` does not follow links, so a dangling link counts as present and ends up broken, not
    // absent.
    struct stat status {};
    if (::lstat(file_.c_str(), &status) != 0) return errno == ENOENT ? State::absent : State::broken;
    std::error_code failed;
    // When `file_size` fails it returns the largest value of its type, which exceeds the limit and
    // so also gives broken.
    if (!std::filesystem::is_regular_file(file_, failed) || std::filesystem::file_size(file_, failed) > kEntryLimit) {
        return State::broken;
    }
    std::ifstream file(file_, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (!file.good() && !file.eof()) return State::broken;
    // Tested before the command line, so an entry that is turned off and also runs something else
    // reports turnedOff.
    if (valueOf(text, "Hidden") == "true" || valueOf(text, "X-GNOME-Autostart-enabled") == "false") {
        return State::turnedOff;
    }
    // Both sides are in escaped form, so nothing is unescaped first; an entry without an Exec key
    // compares unequal.
    if (valueOf(text, "Exec") != execLine() || !std::filesystem::exists(executable_, failed)) { return State::broken; }
    return State::enabled;
}

std::expected<void, ServiceError> AutostartEntry::install() const {
    std::error_code made;
    std::filesystem::create_directories(folder_, made);
    if (made) return std::unexpected(failure("mkdir", folder_, made.value()));
    const auto temporary = folder_ / fmt::format(".{}.tmp", file_.filename().string());
    (void)::unlink(temporary.c_str());
    // `O_EXCL` refuses a name that exists, which is why a leftover from an interrupted run is
    // unlinked first.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(failure("open", temporary, errno));
    const auto text = contents();
    // A short write counts as failure, and the data is synced before the rename gives it the final
    // name.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    // Saved at once, because `close` and `unlink` may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (!written) {
        (void)::unlink(temporary.c_str());
        return std::unexpected(failure("write", temporary, error));
    }
    if (::rename(temporary.c_str(), file_.c_str()) != 0) {
        const int renameError = errno;
        (void)::unlink(temporary.c_str());
        return std::unexpected(failure("rename", file_, renameError));
    }
    return {};
}

std::expected<void, ServiceError> AutostartEntry::remove() const {
    if (::unlink(file_.c_str()) != 0 && errno != ENOENT) return std::unexpected(failure("unlink", file_, errno));
    return {};
}

} // namespace mirelund::platform
