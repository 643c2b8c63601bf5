// mirelund-services: installs, switches and removes what runs as root on the application's behalf: the daemon's
// and the filter's system units, the filter itself, and the filter's configuration; and, when Mirelund is
// uninstalled, what was installed with it (the files placed beside the bundle, the command's link, the bundle).
// Run as root through pkexec by the application, so anyone may start it with any arguments: it takes a single
// verb from a fixed list, and writes only what this build ships: units read from its own bundle ("Contents/Library/systemd" beside its
// "MacOS" folder) and compared byte for byte with what it was built with, and files whose every byte is built
// into it. Nothing the caller passes reaches a path or a command. The root it works on is MIRELUND_ROOT when set
// (pkexec never passes it on), else the one its bundle is installed in: the real system for /opt/Mirelund.app,
// or a sandbox root that holds "opt/Mirelund.app".
//
// Exit statuses: 0 done, 64 wrong arguments, 77 not root, 78 not in a bundle or a bad root, 66 the bundle holds
// no filter, 65 the bundle's filter is not ours, 73 a bundle is in the Applications folder already (a move), 1 a
// failed step (said on the last line). A move copies only the tool's own bundle, to the one place it belongs.

#include "MirelundCore/ProgramHelp.h"
#include "Platform/Paths/InstalledPlaces.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Services/BundleCopy.h"
#include "Platform/Process/Subprocess.h"
#include "Platform/Runtime/UniqueFd.h"
#include "Platform/Services/FilteringConfiguration.h"
#include "Platform/Services/InstalledFilter.h"
#include "Platform/Services/ServicesToolVerbs.h"
#include "Platform/Services/Systemctl.h"
#include "Platform/Services/SystemdUnits.h"
#include "Platform/Services/Uninstallation.h"
#include "Platform/Updates/UpdateBuildSettings.h"
#include "Platform/Updates/UpdateInstall.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sysexits.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace {

using namespace mirelund::platform;

// Starting the sockets and the filter takes the manager a moment; far longer means it is stuck.
constexpr auto kSystemctlLimit = std::chrono::seconds(90);
// The identity the bundle's filter must carry.
constexpr std::string_view kFilterIdentifier = "com.example.mirelund.app.filter";
constexpr std::string_view kTeam = "A1B2C3D4E5";

constexpr std::string_view kAbout =
    "Mirelund's services tool: as root, through pkexec, it registers and removes the background component's\n"
    "systemd units, installs, switches and removes the content filter, installs updates and removes what was\n"
    "installed with Mirelund.\n"
    "\n"
    "Status 0 done, 1 a failed step (said on the last line), 64 wrong arguments, 77 not root, 78 not in the\n"
    "application's bundle, 65 or 66 the bundle's filter is not ours or missing, 73 a bundle is in the\n"
    "Applications folder already.\n";

// systemctl as the tool runs it: what it printed on failure goes to the caller's standard error.
std::expected<void, UnitsError> systemctl(const std::vector<std::string>& arguments) {
    std::string output;
    auto ran = runSystemctl(arguments, kSystemctlLimit, output);
    if (!ran) std::fputs(output.c_str(), stderr);
    return ran;
}

// The root the bundle at `contents` is installed in, unless the environment names one.
std::expected<SystemRoot, PathError> rootOf(const std::filesystem::path& contents) {
    const char* named = std::getenv(kSystemRootVariable.data());
    if (named && *named) return SystemRoot::fromEnvironmentValue(named);
    const auto applications = contents.parent_path().parent_path();
    if (applications == applicationsFolder(SystemRoot::system())) return SystemRoot::system();
    if (applications.filename() != applicationsFolder(SystemRoot::system()).filename()) return SystemRoot::system();
    return SystemRoot::at(applications.parent_path());
}

int failed(const std::string& why, int status = 1) {
    std::fprintf(stderr, "mirelund-services: %s\n", why.c_str());
    return status;
}

// Only a filter that is installed is started or stopped with its configuration; one that is not starts with it
// once installed.
[[nodiscard]] bool filterInstalled(const SystemRoot& root) {
    const auto record = InstalledFilter::readRecord(root.place(InstalledFilter::kRecordPath));
    return record && *record;
}

int switchFiltering(const SystemRoot& root, ServicesToolVerb verb) {
    const auto path = FilteringConfiguration::path(root);
    const bool live = root == SystemRoot::system() && filterInstalled(root);
    if (verb == ServicesToolVerb::removeFiltering) {
        if (live) (void)systemctl({"stop", std::string(kFilterUnit)});
        if (auto removed = RootOwnedFile::remove(path); !removed) return failed(removed.error().description);
        return 0;
    }
    const bool enabled = verb == ServicesToolVerb::enableFiltering;
    if (auto written = RootOwnedFile::write(path, FilteringConfiguration::text(enabled)); !written) {
        return failed(written.error().description);
    }
    // The filter follows the file as well; the manager makes sure it runs, or stops, at once.
    if (live) {
        if (auto switched = systemctl({enabled ? "start" : "stop", std::string(kFilterUnit)}); !switched) {
            return failed(switched.error().describe());
        }
    }
    return 0;
}

int activateFilter(const std::filesystem::path& contents, const SystemRoot& root) {
    const auto done = InstalledFilter::activate(contents, root, {std::string(kFilterIdentifier), std::string(kTeam)},
                                                {MIRELUND_MARKETING_VERSION, MIRELUND_BUILD_NUMBER}, systemctl);
    if (done) return 0;
    using Kind = InstalledFilter::ActivationError::Kind;
    switch (done.error().kind) {
    case Kind::notInBundle: return failed(done.error().description, kNoFilterInBundle);
    case Kind::notOurs: return failed(done.error().description, kFilterNotOurs);
    case Kind::failedStep: break;
    }
    return failed(done.error().description);
}

// Only the bundle installed at its place under the root removes what was installed with it.
int removeAsked(const std::filesystem::path& contents, const SystemRoot& root, ServicesToolVerb verb) {
    if (verb == ServicesToolVerb::removeDaemon) {
        const auto done = removeDaemonUnits(root, systemctl);
        return done ? 0 : failed(done.error().describe());
    }
    if (contents.parent_path() != installedBundle(root)) return failed("not the installed bundle", EX_CONFIG);
    const auto done = verb == ServicesToolVerb::removePlaced ? removePlacedFiles(root) : removeInstallation(root);
    return done ? 0 : failed(done.error().describe());
}

// Standard input copied block by block into a file of root's that has no name, so that no input, however
// large, is held in memory; refused once past the largest package.
std::expected<UniqueFd, std::string> spooledInput(const std::filesystem::path& folder) {
    UniqueFd spool(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!spool)
        return std::unexpected(fmt::format("no room for the update in {}: {}", folder.string(), std::strerror(errno)));
    std::uint64_t total = 0;
    char block[1 << 16];
    while (true) {
        const auto read = ::read(STDIN_FILENO, block, sizeof block);
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) return std::unexpected(fmt::format("the update could not be read: {}", std::strerror(errno)));
        if (read == 0) return spool;
        total += static_cast<std::uint64_t>(read);
        if (total > kMaxUpdatePackageBytes) return std::unexpected(std::string("the update package is too large"));
        for (ssize_t written = 0; written < read;) {
            const auto wrote = ::write(spool.get(), block + written, static_cast<std::size_t>(read - written));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote < 0)
                return std::unexpected(fmt::format("the update could not be kept: {}", std::strerror(errno)));
            written += wrote;
        }
    }
}

// The package comes on standard input, so no path of the caller's is ever opened; the key that must have
// signed it is this build's own. What is read is kept in a file and read back from it a block at a time, to
// verify and then to unpack it, so that no package is ever held in memory.
int installUpdateFromInput(const std::filesystem::path& contents, const SystemRoot& root) {
    if (contents.parent_path() != installedBundle(root)) return failed("not the installed bundle", EX_CONFIG);
    const auto spool = spooledInput(applicationsFolder(root));
    if (!spool) return failed(spool.error());
    const auto package = readUpdatePackageFile(spool->get());
    if (!package) return failed(package.error().description);
    const auto installed =
        installUpdate(*package, {.applicationsFolder = applicationsFolder(root)}, updates::kPublicKeyBase64);
    return installed ? 0 : failed(installed.error().description);
}

// The bundle this tool runs from, copied to the one place the Applications folder holds it; what is there
// already is never replaced.
int moveToApplications(const std::filesystem::path& contents, const SystemRoot& root) {
    const auto destination = installedBundle(root);
    const auto copied = copyBundle(contents.parent_path(), destination.parent_path(), destination.filename());
    if (copied) return 0;
    if (copied.error().kind == BundleCopyError::Kind::exists) {
        return failed(fmt::format("{} is there already", destination.string()), kAlreadyInApplications);
    }
    return failed(copied.error().description);
}

} // namespace

int main(int argc, char** argv) {
    const auto usage = fmt::format("usage: mirelund-services {} | --help | --version\n", servicesToolUsage());
    const auto help = usage + "\n" + std::string(kAbout);
    const mirelund::ProgramHelp about{"mirelund-services", MIRELUND_MARKETING_VERSION, MIRELUND_BUILD_NUMBER, help};
    if (const auto status = about.answer(std::span(argv + 1, argc - 1))) return *status;
    const auto verb = parseServicesToolVerb(argc == 2 ? argv[1] : "");
    if (!verb) {
        std::fputs(usage.c_str(), stderr);
        return EX_USAGE;
    }
    if (::geteuid() != 0) return failed("must run as root", EX_NOPERM);
    ignoreBrokenPipeSignal();
    std::error_code failure;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", failure);
    const auto contents = executable.parent_path().parent_path();
    if (failure || executable.parent_path().filename() != "MacOS" || contents.filename() != "Contents") {
        return failed("not inside the application's bundle", EX_CONFIG);
    }
    const auto root = rootOf(contents);
    if (!root) return failed(root.error().describe(), EX_CONFIG);
    switch (*verb) {
    case ServicesToolVerb::registerDaemon:
    case ServicesToolVerb::unregisterDaemon: {
        const auto done = *verb == ServicesToolVerb::registerDaemon
                              ? registerUnits(contents / kBundleUnitsFolder, *root, systemctl)
                              : unregisterUnits(*root, systemctl);
        return done ? 0 : failed(done.error().describe());
    }
    case ServicesToolVerb::activateFilter: return activateFilter(contents, *root);
    case ServicesToolVerb::deactivateFilter: {
        const auto done = InstalledFilter::deactivate(*root, systemctl);
        return done ? 0 : failed(done.error().describe());
    }
    case ServicesToolVerb::enableFiltering:
    case ServicesToolVerb::disableFiltering:
    case ServicesToolVerb::removeFiltering: return switchFiltering(*root, *verb);
    case ServicesToolVerb::removeDaemon:
    case ServicesToolVerb::removePlaced:
    case ServicesToolVerb::removeInstallation: return removeAsked(contents, *root, *verb);
    case ServicesToolVerb::installUpdate: return installUpdateFromInput(contents, *root);
    case ServicesToolVerb::moveToApplications: return moveToApplications(contents, *root);
    }
    return EX_USAGE;
}
