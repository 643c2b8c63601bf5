/*
 * Finds the programs a launcher script execs by absolute path, by reading its text and running
 * none of it. The lexer splits the text into commands; the loop over them hands plain assignments
 * back to it, so that later words have those values put in. Commands are taken in the order they
 * are written, with no regard to which branch would run. What the text alone cannot settle marks a
 * word unknown, and an unknown program is left out rather than guessed.
 */
#include "Platform/AppIdentity/LauncherScript.h"

#include "Platform/AppIdentity/DesktopEntries.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>

namespace mirelund::platform {
namespace {

constexpr std::size_t kMaxTargets = 8;
// A value built from others could double at each assignment; a path is never longer.
constexpr std::size_t kMaxValueSize = 4096;

// Names as runsHandedCode leaves them, without folder and without trailing digits, dots and
// hyphens: "python" stands for python3.11 too, and an entry ending in such a character would match
// nothing. What these run is decided by their arguments, so an exec of one does not tell which
// program is the app.
constexpr auto kHandedCodeRunners = std::to_array<std::string_view>({
    // shells
    "sh",
    "bash",
    "dash",
    "zsh",
    "ksh",
    "mksh",
    "busybox",
    // runners of other programs
    "env",
    "nohup",
    "setsid",
    "sudo",
    "systemd-run",
    "xdg-open",
    "flatpak",
    "snap",
    "bwrap",
    "firejail",
    // interpreters and debuggers
    "python",
    "perl",
    "ruby",
    "node",
    "nodejs",
    "java",
    "lua",
    "luajit",
    "php",
    "tclsh",
    "wish",
    "gjs",
    "mono",
    "wine",
    "electron",
    "gdb",
});

bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

// One shell word with its quotes taken off and values put in. Once `known` is false, `text` holds
// only the parts that could be read and must not be used as the word.
struct Word {
    std::string text;
    bool known = true;
    // The name of an assignment word (`NAME=value`), whose value is the text after the '='.
    std::optional<std::string> assigns;
    // For `DIR=/opt/app` this is 4, just past the '='; it stays 0 for other words, whose value is
    // their whole text.
    std::size_t valueAt = 0;

    [[nodiscard]] std::string value() const { return text.substr(valueAt); }
    [[nodiscard]] bool is(std::string_view literal) const { return known && !assigns && text == literal; }
};

// Reads the script's commands one at a time, as the shell splits them into words, with the assignments seen
// so far put in.
class Lexer {
public:
    // The text is not copied, so it must outlive the lexer.
    explicit Lexer(std::string_view text) : text_(text) {}

    // The next command's words; nothing at the end of the text.
    std::optional<std::vector<Word>> next() {
        // A text ending in blank lines or a comment still gives one last, empty command before
        // this is reached, so callers must accept a command without words.
        if (at_ >= text_.size()) return std::nullopt;
        words_.clear();
        word_.reset();
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\\' && at_ + 1 < text_.size()) {
                // A backslash before a newline joins the two lines and adds nothing to the word;
                // before another character it makes that one literal.
                if (text_[at_ + 1] != '\n') append(text_[at_ + 1]);
                at_ += 2;
            } else if (c == ' ' || c == '\t') {
                endWord();
                ++at_;
            } else if (c == '\n' || c == ';' || c == '&' || c == '|' || c == '(' || c == ')') {
                ++at_;
                // A here-document's body starts on the line after its "<<", so it is skipped only
                // here, once the rest of the opening line has been read as commands.
                if (c == '\n') skipHereDocument();
                if (endCommand()) break;
            } else if (c == '#' && !word_) {
                while (at_ < text_.size() && text_[at_] != '\n') ++at_;
            } else if (c == '<' || c == '>') {
                redirection();
            } else if (c == '\'') {
                const auto close = text_.find('\'', at_ + 1);
                const auto end = close == std::string_view::npos ? text_.size() : close;
                // Starts the word even when nothing stands between the quotes, so that '' counts
                // as an empty argument.
                quoted();
                for (auto i = at_ + 1; i < end; ++i) append(text_[i]);
                // An unclosed quote takes the rest of the text and leaves `at_` one past its end,
                // which is why the loops test with '<' and not for equality.
                at_ = end + 1;
            } else if (c == '"') {
                doubleQuoted();
            } else if (c == '$') {
                expansion(false);
            } else if (c == '`') {
                unknown();
                const auto close = text_.find('`', at_ + 1);
                at_ = close == std::string_view::npos ? text_.size() : close + 1;
            } else {
                // What a pattern matches depends on the folders of the machine, so the word is
                // unknown.
                if (c == '*' || c == '?' || c == '[') unknown();
                // Only the first '=' after an unquoted name makes an assignment: `--dir=/opt`
                // fails because '-' is no name character, and in `A=b=c` the second '=' is part of
                // the value.
                if (c == '=' && word_ && !word_->assigns && plain_ && !word_->text.empty() &&
                    isNameStart(word_->text.front())) {
                    word_->assigns = word_->text;
                    word_->valueAt = word_->text.size() + 1;
                }
                append(c);
                ++at_;
            }
        }
        endWord();
        return std::move(words_);
    }

    // Sets `name` for the commands after this one; a second, different value makes it unknown.
    void assign(const std::string& name, const Word& word) {
        // Both arms of an `if` are read, so after `D=/opt/a` in one and `D=/usr/a` in the other
        // neither can be trusted. The same value twice stays known; a name once unknown stays so,
        // whatever is assigned later.
        const auto value = word.value();
        std::optional<std::string> known;
        if (word.known && value.size() <= kMaxValueSize) known = value;
        const auto [found, added] = values_.emplace(name, known);
        if (!added && found->second != known) found->second = std::nullopt;
    }

private:
    Word& word() {
        if (!word_) {
            word_.emplace();
            plain_ = true;
        }
        return *word_;
    }
    void append(char c) {
        word().text.push_back(c);
        if (!isNameChar(c) && c != '=') plain_ = false;
    }
    // Ends the word's chance of becoming an assignment. In `DIR="/opt/app"` the '=' came first, so
    // that one is already settled.
    void quoted() {
        word();
        plain_ = false;
    }
    void unknown() {
        quoted();
        word_->known = false;
    }
    void endWord() {
        if (word_) words_.push_back(std::move(*word_));
        word_.reset();
    }
    // True when a command was ended, false for an empty one (a blank line, the second '&' of "&&").
    bool endCommand() {
        endWord();
        return !words_.empty();
    }

    void doubleQuoted() {
        quoted();
        ++at_;
        while (at_ < text_.size() && text_[at_] != '"') {
            const char c = text_[at_];
            // Within double quotes a backslash escapes only these characters; before others it is
            // kept as part of the text.
            if (c == '\\' && at_ + 1 < text_.size() && std::string_view("$`\"\\\n").contains(text_[at_ + 1])) {
                if (text_[at_ + 1] != '\n') word_->text.push_back(text_[at_ + 1]);
                at_ += 2;
            } else if (c == '$') {
                expansion(true);
            } else if (c == '`') {
                unknown();
                const auto close = text_.find('`', at_ + 1);
                at_ = close == std::string_view::npos ? text_.size() : close + 1;
            } else {
                word_->text.push_back(c);
                ++at_;
            }
        }
        ++at_;
    }

    // Called with `at_` on the '$' and leaves it past the whole expansion. Command substitutions,
    // forms such as `${NAME:-x}` and the script's own parameters have no value here and make the
    // word unknown.
    void expansion(bool inQuotes) {
        const auto rest = text_.substr(at_ + 1);
        if (rest.starts_with('(')) {
            unknown();
            at_ = closing(at_ + 1, '(', ')');
        } else if (rest.starts_with('{')) {
            const auto close = rest.find('}');
            const auto inner = rest.substr(1, close == std::string_view::npos ? rest.size() : close - 1);
            const bool name = !inner.empty() && isNameStart(inner.front()) && std::ranges::all_of(inner, isNameChar);
            // For `${DIR}/app` at 0, `rest` starts at the '{' and `close` is 4, so `at_` becomes
            // 6, the '/'.
            at_ = close == std::string_view::npos ? text_.size() : at_ + 1 + close + 1;
            if (name) put(std::string(inner), inQuotes);
            else unknown();
        } else if (!rest.empty() && isNameStart(rest.front())) {
            const auto end = std::ranges::find_if_not(rest, isNameChar) - rest.begin();
            at_ += 1 + static_cast<std::size_t>(end);
            put(std::string(rest.substr(0, static_cast<std::size_t>(end))), inQuotes);
        } else if (!rest.empty() && std::string_view("@*#?$!-0123456789").contains(rest.front())) {
            unknown();
            at_ += 2;
        } else {
            append('$');
            ++at_;
        }
    }

    // The value of `name`; unquoted, a value the shell would split or glob is unknown.
    void put(const std::string& name, bool inQuotes) {
        quoted();
        if (!word_->known) return;
        const auto found = values_.find(name);
        // A name the script has not set may come from its environment, so it is unknown rather
        // than empty.
        if (found == values_.end() || !found->second) return unknown();
        const auto& value = *found->second;
        if (!inQuotes && value.find_first_of(" \t\n*?[") != std::string::npos) return unknown();
        word_->text += value;
        // Checked after each value is added, so a word can pass the limit by no more than one
        // value before it is given up.
        if (word_->text.size() > kMaxValueSize) unknown();
    }

    // Just past the `close` that matches the `open` at `from`.
    std::size_t closing(std::size_t from, char open, char close) const {
        // Counts nested pairs, so `$(dirname $(pwd))` ends at its second ')'. Without a match the
        // rest of the text is taken.
        int depth = 0;
        for (auto i = from; i < text_.size(); ++i) {
            if (text_[i] == open) ++depth;
            else if (text_[i] == close && --depth == 0) return i + 1;
        }
        return text_.size();
    }

    // "<<" opens a here-document: its lines, up to its delimiter, are data, not commands.
    void redirection() {
        // In `app>log` the redirection also ends the word before it.
        endWord();
        // "<<<" has no body on later lines, so it is handled as an ordinary redirection whose
        // target is skipped.
        if (text_.substr(at_).starts_with("<<") && !text_.substr(at_).starts_with("<<<")) {
            at_ += 2;
            const bool tabs = at_ < text_.size() && text_[at_] == '-';
            if (tabs) ++at_;
            while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
            std::string delimiter;
            while (at_ < text_.size() && !std::string_view(" \t\n;&|<>()").contains(text_[at_])) {
                // Quotes and backslashes are no part of the delimiter: <<'EOF' and <<EOF both end
                // at a line EOF.
                if (text_[at_] != '\'' && text_[at_] != '"' && text_[at_] != '\\') delimiter.push_back(text_[at_]);
                ++at_;
            }
            hereDocument_ = {delimiter, tabs};
            return;
        }
        while (at_ < text_.size() && (text_[at_] == '<' || text_[at_] == '>' || text_[at_] == '&')) ++at_;
        // The redirection's target is no word of the command.
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
        while (at_ < text_.size() && !std::string_view(" \t\n;&|()").contains(text_[at_])) ++at_;
    }

    void skipHereDocument() {
        if (!hereDocument_) return;
        // Copied, since the reset below destroys the original.
        const auto [delimiter, tabs] = *hereDocument_;
        hereDocument_.reset();
        while (at_ < text_.size()) {
            const auto end = std::min(text_.find('\n', at_), text_.size());
            auto line = text_.substr(at_, end - at_);
            at_ = end + 1;
            // "<<-" lets the delimiter be indented by tabs. A line of tabs only becomes empty.
            if (tabs) line.remove_prefix(std::min(line.find_first_not_of('\t'), line.size()));
            if (line == delimiter) return;
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::vector<Word> words_;
    std::optional<Word> word_;
    // Whether the word so far is unquoted name characters, so that an '=' makes it an assignment.
    bool plain_ = true;
    // No value means assigned but not known; put treats that like a name not found.
    std::map<std::string, std::optional<std::string>> values_;
    std::optional<std::pair<std::string, bool>> hereDocument_;
};

// The program an exec command runs, when it names one that counts as the app's.
std::optional<std::string> execTarget(const std::vector<Word>& command) {
    // Word 0 is the `exec` itself.
    std::size_t at = 1;
    while (at < command.size() && command[at].known && command[at].text.starts_with('-')) {
        // `-a` takes the next word as the name to run under: `exec -a app /opt/app/bin` must step
        // over "app" to reach the program.
        if (command[at].text == "-a") ++at;
        ++at;
    }
    // `exec env LANG=C /opt/app/bin` gives /opt/app/bin. Only the bare word is stepped over;
    // /usr/bin/env is taken as the program and refused below as a runner.
    if (at < command.size() && command[at].is("env")) {
        ++at;
        while (at < command.size() && (command[at].assigns || command[at].text.starts_with('-'))) ++at;
    }
    if (at >= command.size()) return std::nullopt;
    const auto& program = command[at];
    // A bare or relative name would depend on PATH or the working folder, neither of which is
    // known here.
    if (!program.known || program.assigns || !program.text.starts_with('/') || program.text.contains('\0'))
        return std::nullopt;
    for (const auto& part : std::filesystem::path(program.text))
        if (part == "." || part == "..") return std::nullopt;
    // A program given an absolute path may be just the viewer or runtime of that file, so it is
    // not claimed for the app. Unknown words such as "$@" do not count against it.
    const bool handedAFile = std::any_of(command.begin() + static_cast<std::ptrdiff_t>(at) + 1, command.end(),
                                         [](const Word& word) { return word.known && word.text.starts_with('/'); });
    if (handedAFile || runsHandedCode(program.text)) return std::nullopt;
    return program.text;
}

} // namespace

std::vector<std::string> launcherExecTargets(std::string_view script) {
    std::vector<std::string> targets;
    if (!script.starts_with("#!")) return targets;
    script.remove_prefix(std::min(script.find('\n'), script.size()));
    Lexer lexer(script);
    while (auto command = lexer.next()) {
        auto words = std::move(*command);
        // Words that can stand before a command on its line: `then exec /opt/app/bin` is read as
        // the exec. `if` is not among them, so a condition's first command is not taken for one.
        static constexpr std::array<std::string_view, 5> kLeads = {"then", "else", "do", "{", "!"};
        while (!words.empty() && std::ranges::any_of(kLeads, [&](auto lead) { return words.front().is(lead); }))
            words.erase(words.begin());
        if (words.empty()) continue;
        const bool exported = words.front().is("export") || words.front().is("readonly");
        const auto first = exported ? words.begin() + 1 : words.begin();
        // Assignments before a command are its environment, not the script's.
        const auto start = std::find_if(first, words.end(), [](const Word& word) { return !word.assigns; });
        // Only a command made wholly of assignments changes later words; `export` alone also ends
        // here and sets nothing.
        if (start == words.end()) {
            for (auto word = first; word != words.end(); ++word) lexer.assign(*word->assigns, *word);
            continue;
        }
        words.erase(words.begin(), start);
        if (!words.front().is("exec")) continue;
        const auto target = execTarget(words);
        if (target && std::ranges::find(targets, *target) == targets.end()) targets.push_back(*target);
        if (targets.size() == kMaxTargets) break;
    }
    return targets;
}

std::optional<std::string> readLauncherScript(const std::filesystem::path& file) {
    const auto fd = openRegularFile(file);
    if (!fd) return std::nullopt;
    std::string text(kLauncherScriptHeadSize, '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        // A read may give fewer bytes than asked, so it is repeated from `done` until the head is
        // full, the file ends or an error comes; what was read by then is kept.
        const auto count = ::pread(fd.get(), text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (count <= 0) break;
        done += static_cast<std::size_t>(count);
    }
    text.resize(done);
    if (!text.starts_with("#!")) return std::nullopt;
    return text;
}

bool runsHandedCode(std::string_view program) {
    // Without a '/', rfind gives npos and the + 1 wraps to 0, so a bare name is taken whole.
    auto name = program.substr(program.rfind('/') + 1);
    while (!name.empty() && std::string_view("0123456789.-").contains(name.back())) name.remove_suffix(1);
    return std::ranges::find(kHandedCodeRunners, name) != kHandedCodeRunners.end();
}

} // namespace mirelund::platform
