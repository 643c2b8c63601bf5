/*
 * Installs, removes and reports the content filter by combining two sources: a small record file
 * naming the build, and systemd's view of the unit. Reading starts with the record and asks
 * systemctl only if there is one. Activation checks the program's identity before it changes
 * anything, then registers the unit, writes the record and restarts the service. Deactivation
 * stops the service before it removes the record. Stop and restart happen only on the running
 * system's own root; the files are placed under whichever root is given.
 */
#include "Platform/Services/InstalledFilter.h"

#include "Platform/CodeSigning/EmbeddedIdentity.h"
#include "Platform/Process/Subprocess.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

namespace mirelund::platform::InstalledFilter {
namespace {

constexpr std::string_view kRecordKey = "version=";
// Far longer than any version this build writes.
constexpr std::size_t kRecordLimit = 256;

// Neither a slash nor white space is allowed, so the record's separator and line end cannot appear
// inside a version. Empty text is refused.
[[nodiscard]] bool plainVersionText(std::string_view text) {
    return !text.empty() &&
           text.find_first_not_of("0123456789.abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-+") ==
               std::string_view::npos;
}

// For another root, `--root=` goes in front of the verb, and systemctl then works on the unit
// files in that folder.
[[nodiscard]] std::vector<std::string> onRoot(const SystemRoot& root, std::vector<std::string> arguments) {
    if (root != SystemRoot::system()) arguments.insert(arguments.begin(), "--root=" + root.folder().string());
    return arguments;
}

// The words `systemctl is-enabled` answers with. Anything else it prints is a complaint (no unit file state to
// read, no systemd to ask), which says nothing of whether the filter is installed.
constexpr std::array<std::string_view, 14> kUnitStates{
    "enabled", "enabled-runtime", "linked",   "linked-runtime", "alias",     "masked", "masked-runtime",
    "static",  "indirect",        "disabled", "generated",      "transient", "bad",    "not-found"};

// The unit's enablement as systemctl prints it, or nothing when it could not be asked in time or answered
// otherwise.
[[nodiscard]] std::optional<std::string> unitState(const ReadSettings& settings) {
    auto process =
        Subprocess::spawn(settings.systemctl, onRoot(settings.root, {"is-enabled", std::string(kFilterUnit)}));
    if (!process) return std::nullopt;
    // Waits for the exit, not just for some output, so the answer below is complete.
    const auto ended = process->pumpUntil(PumpGoal::exited, std::chrono::steady_clock::now() + settings.limit);
    // Reached on an error or when the time runs out. The child is killed and given up to five more
    // seconds to end, so a call can last longer than `settings.limit`.
    if (!ended || !*ended) {
        (void)process->signal(SIGKILL);
        (void)process->pumpUntil(PumpGoal::exited, std::chrono::steady_clock::now() + std::chrono::seconds(5));
        return std::nullopt;
    }
    // The exit status is not consulted: `is-enabled` exits non-zero for answers such as
    // "disabled", which are valid here. The printed word decides.
    auto output = process->output();
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
    if (std::ranges::find(kUnitStates, output) == kUnitStates.end()) return std::nullopt;
    return output;
}

// Must stay in step with `readRecord`: version 1.2, build 34 gives "version=1.2/34" and a line
// end. The values are not checked here, so one with a character outside the reader's set would be
// written but refused on reading.
std::string recordText(const Version& version) {
    return fmt::format("{}{}/{}\n", kRecordKey, version.shortVersion, version.build);
}

} // namespace

std::expected<std::optional<Version>, RootOwnedFile::Error> readRecord(const std::filesystem::path& path) {
    const auto bytes = RootOwnedFile::read(path, kRecordLimit);
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return std::nullopt;
    std::string_view text = **bytes;
    const auto slash = text.find('/');
    // These three tests make the arithmetic below sound: the key holds no slash, so the first one
    // lies at or after the key's end, and the final newline comes after it.
    const bool shaped = text.starts_with(kRecordKey) && text.ends_with('\n') && slash != std::string_view::npos;
    if (shaped) {
        const auto shortVersion = text.substr(kRecordKey.size(), slash - kRecordKey.size());
        // The 2 stands for the slash and the newline. In "version=1.2/34" plus newline, 15 bytes
        // with the slash at 11, the build starts at 12 and is 15 - 11 - 2 = 2 long. A second slash
        // would land in the build and be refused.
        const auto build = text.substr(slash + 1, text.size() - slash - 2);
        if (plainVersionText(shortVersion) && plainVersionText(build)) {
            return Version{std::string(shortVersion), std::string(build)};
        }
    }
    return std::unexpected(RootOwnedFile::Error{path.string() + " is not a record mirelund-services writes"});
}

std::expected<std::vector<Copy>, RootOwnedFile::Error> read(const ReadSettings& settings) {
    const auto record = readRecord(settings.root.place(kRecordPath));
    if (!record) return std::unexpected(record.error());
    // Without a record nothing counts as installed, whatever the unit's state, and systemctl is
    // not started.
    if (!*record) return std::vector<Copy>{};
    const auto state = unitState(settings);
    // An unclear answer is an error rather than a copy marked as not enabled, which would read as
    // a real state.
    if (!state) return std::unexpected(RootOwnedFile::Error{"systemctl did not say whether the filter is enabled"});
    Copy copy{**record};
    copy.isEnabled = *state == "enabled" || *state == "enabled-runtime";
    // The prefix also covers "masked-runtime". Other states, such as "static" or "not-found",
    // leave both flags false.
    copy.isAwaitingApproval = *state == "disabled" || state->starts_with("masked");
    return std::vector{copy};
}

std::expected<void, ActivationError> activate(const std::filesystem::path& contents, const SystemRoot& root,
                                              const CodeIdentity& identity, const Version& version,
                                              const RunSystemctl& run) {
    const auto program = contents / "MacOS" / kProgram;
    // Never through a link: the bundle's own file or none.
    const int fd = ::open(program.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const auto reason = std::generic_category().message(errno);
        const auto kind = errno == ENOENT ? ActivationError::Kind::notInBundle : ActivationError::Kind::notOurs;
        return std::unexpected(ActivationError{kind, fmt::format("{}: {}", program.string(), reason)});
    }
    // Reads the identity through the descriptor just opened, so it belongs to the file that was
    // reached without following a link.
    const auto found = readEmbeddedIdentity(fd, program);
    ::close(fd);
    // A program without a readable identity is treated like one with a different identity. Nothing
    // has been changed on the system yet.
    if (!found || *found != identity) {
        return std::unexpected(ActivationError{
            ActivationError::Kind::notOurs, fmt::format("{} does not carry the filter's identity", program.string())});
    }
    const auto step = [](const auto& error) {
        return std::unexpected(ActivationError{ActivationError::Kind::failedStep, error.describe()});
    };
    // The steps are not undone: if the record cannot be written, the unit stays registered, and if
    // the restart fails, the record stays as well.
    if (auto unit = registerFilterUnit(contents / kBundleUnitsFolder, root, run); !unit) return step(unit.error());
    if (auto written = RootOwnedFile::write(root.place(kRecordPath), recordText(version)); !written) {
        return std::unexpected(ActivationError{ActivationError::Kind::failedStep, written.error().description});
    }
    // The filter takes up the bundle's build now; where filtering is switched off it stops again at once.
    if (root == SystemRoot::system()) {
        // Comes after the record, so a filter that restarts already has its build on file.
        if (auto restarted = run({"restart", std::string(kFilterUnit)}); !restarted) return step(restarted.error());
    }
    return {};
}

std::expected<void, UnitsError> deactivate(const SystemRoot& root, const RunSystemctl& run) {
    // If the stop fails, the record is kept, so the filter still shows as installed and the call
    // can be repeated.
    if (root == SystemRoot::system()) {
        if (auto stopped = run({"stop", std::string(kFilterUnit)}); !stopped) return stopped;
    }
    const auto path = root.place(kRecordPath);
    if (auto removed = RootOwnedFile::remove(path); !removed) {
        return std::unexpected(UnitsError{"remove", path.string(), removed.error().description});
    }
    return {};
}

} // namespace mirelund::platform::InstalledFilter
