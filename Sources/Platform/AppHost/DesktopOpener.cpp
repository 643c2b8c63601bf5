/*
 * Checks a request, turns it into a program path and an argument vector, and hands both to the
 * launcher. An address or a path goes to the one handler program as its single argument; a desktop
 * entry's line is split by `execArguments`, its first word is resolved to a program and the rest
 * become the arguments. A refused request returns an `OpenError` before the launcher is reached,
 * and its completion is dropped without being called.
 */
#include "Platform/AppHost/DesktopOpener.h"

#include <unistd.h>

#include <cctype>

namespace mirelund::platform {

namespace {

// Whether `url` begins with a scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
[[nodiscard]] bool hasScheme(std::string_view url) {
    const auto colon = url.find(':');
    // A colon found at 1 or later means `url` is not empty, so `front()` may be read. The cast
    // matters because the character tests are undefined for negative values.
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url.front())))
        return false;
    for (const char character : url.substr(0, colon)) {
        if (!std::isalnum(static_cast<unsigned char>(character)) && character != '+' && character != '-' &&
            character != '.')
            return false;
    }
    return true;
}

} // namespace

std::optional<std::vector<std::string>> execArguments(std::string_view exec) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < exec.size()) {
        if (exec[at] == ' ' || exec[at] == '\t') {
            ++at;
            continue;
        }
        std::string word;
        bool quoted = false;
        bool fieldCodeAlone = false;
        if (exec[at] == '"') {
            quoted = true;
            ++at;
            while (at < exec.size() && exec[at] != '"') {
                // A backslash inside quotes takes the next character as it is, so `"a\"b"` reads
                // as a"b and the escaped quote does not end the word.
                if (exec[at] == '\\' && at + 1 < exec.size()) ++at;
                word += exec[at++];
            }
            if (at == exec.size()) return std::nullopt;
            ++at;
        } else {
            const auto start = at;
            while (at < exec.size() && exec[at] != ' ' && exec[at] != '\t') {
                // Quotes must enclose a whole word: `a"b"` is refused rather than joined.
                if (exec[at] == '"') return std::nullopt;
                // `%%` leaves one "%", while any other pair is skipped whole, so `--name=%c`
                // becomes `--name=`. A "%" at the very end has no partner and is kept.
                if (exec[at] == '%' && at + 1 < exec.size()) {
                    if (exec[at + 1] == '%') word += '%';
                    at += 2;
                    continue;
                }
                word += exec[at++];
            }
            // A word that was nothing but one field code leaves no argument: `app %u` gives just
            // `app`. A quoted `""` is still passed on as an empty argument.
            fieldCodeAlone = word.empty() && at - start == 2;
        }
        if (quoted || !fieldCodeAlone) words.push_back(std::move(word));
    }
    if (words.empty() || words.front().empty()) return std::nullopt;
    return words;
}

DesktopOpener::DesktopOpener(ApplicationLauncher& launcher, std::filesystem::path opener)
    : launcher_(launcher), opener_(std::move(opener)) {}

std::expected<void, OpenError> DesktopOpener::openURL(std::string_view url, LaunchCompletion completion) {
    if (!hasScheme(url)) return std::unexpected(OpenError{std::string(url), "not an address"});
    launcher_.launch(opener_, {std::string(url)}, std::move(completion));
    return {};
}

std::expected<void, OpenError> DesktopOpener::openPath(const std::filesystem::path& path, LaunchCompletion completion) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    // The empty path is tested for itself, so the refusal does not depend on what `absolute` makes
    // of it.
    if (error || path.empty()) return std::unexpected(OpenError{path.string(), "not a path"});
    // Normalising works on the text alone: from /home/u, `docs/../a.txt` is passed as
    // /home/u/a.txt.
    launcher_.launch(opener_, {absolute.lexically_normal().string()}, std::move(completion));
    return {};
}

std::expected<void, OpenError> DesktopOpener::launchEntry(std::string_view exec, LaunchCompletion completion) {
    auto words = execArguments(exec);
    if (!words) return std::unexpected(OpenError{std::string(exec), "not a command line"});
    std::filesystem::path program = words->front();
    if (!program.is_absolute()) {
        // Searched as a shell would, but by us: the entry's program must be a file that may be run.
        program.clear();
        for (const auto* folder : {"/usr/local/bin", "/usr/bin", "/bin", "/usr/local/games", "/usr/games"}) {
            auto candidate = std::filesystem::path(folder) / words->front();
            // A relative name with a slash, such as `bin/tool`, matches in no folder and ends as
            // "no such program".
            if (words->front().find('/') == std::string::npos && ::access(candidate.c_str(), X_OK) == 0) {
                program = std::move(candidate);
                break;
            }
        }
        if (program.empty()) return std::unexpected(OpenError{words->front(), "no such program"});
    }
    // `program` holds its own copy of the name by now, so the first word can go and the launcher
    // gets the arguments alone.
    words->erase(words->begin());
    launcher_.launch(program, std::move(*words), std::move(completion));
    return {};
}

} // namespace mirelund::platform
