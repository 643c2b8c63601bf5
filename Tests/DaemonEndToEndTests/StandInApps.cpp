/*
 * Lays out a small machine under the sandbox root, with programs, launcher scripts, desktop
 * entries and a package list, and runs its apps to try connections. The constructor does all the
 * installing, and the static rules repeat the IDs and names it writes, so an entry and its rule
 * must be changed together. Paths inside entries and the package list are written without the root
 * in front, as the machine itself would have them. A run reports one line of text, and failures to
 * start or end are turned into such lines too, so callers compare strings only.
 */
#include "DaemonEndToEndTests/StandInApps.h"

#include "DaemonEndToEndTests/NetworkSandbox.h"
#include "Platform/AppIdentity/TeamTag.h"
#include "Platform/Process/Subprocess.h"
#include "Platform/Testing/FileHelpers.h"

namespace mirelund::daemon::testing {
namespace {

namespace fs = std::filesystem;

// The place must be relative: joining an absolute path would drop the root and write to the real
// machine. Permissions are set explicitly, so that the program is executable whatever mode its
// source has.
fs::path installUnder(const fs::path& root, const fs::path& program, const std::string& place) {
    const auto path = root / place;
    fs::create_directories(path.parent_path());
    fs::copy_file(program, path, fs::copy_options::overwrite_existing);
    fs::permissions(path, fs::perms(0755));
    return path;
}

// The ID becomes the file's name, so "org.example.alpha" is written to org.example.alpha.desktop;
// %U is the desktop entry code for the URLs to open.
void writeEntry(const fs::path& root, const std::string& id, const std::string& name, const std::string& exec) {
    platform::testing::writeFile(root / "usr/share/applications" / (id + ".desktop"),
                                 "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + " %U\n", 0644);
}

// Without a newline, find gives npos and the whole text is returned; empty output stays empty.
std::string firstLine(const std::string& output) { return output.substr(0, output.find('\n')); }

} // namespace

StandInApps::StandInApps(const Installation& installation) {
    const auto& root = installation.root();
    for (const auto* folder : {"usr/share/applications", "usr/bin", "var/lib/dpkg/info"})
        fs::create_directories(root / folder);
    alpha_ = installUnder(root, kStandInAlpha, "opt/alpha/alpha");
    bravo_ = installUnder(root, kStandInBravo, "opt/bravo/bravo");
    // The same content as Alpha's under another path, so only the location and name differ.
    renamedAlpha_ = installUnder(root, kStandInAlpha, "home/user/Downloads/not-alpha");
    writeEntry(root, "org.example.alpha", "Alpha", "/opt/alpha/alpha");
    writeEntry(root, "org.example.bravo", "Bravo", "/opt/bravo/bravo");

    // Charlie's program lies at the same path on the machine (the build's) as under the root, so that its
    // launcher can exec it there while the filter finds it under the root.
    installUnder(root, kStandInCharlie, kStandInCharlie.relative_path().string());
    charlieLauncher_ = root / "usr/bin/charlie";
    // The program's path appears nowhere whole: it has to be put together from LIBDIR and APPNAME.
    // The debug branch names another program first, which a reader of the script must not take for
    // the app. With exec the program keeps the launcher's process ID.
    platform::testing::writeFile(charlieLauncher_,
                                 "#!/bin/sh\n\n# Charlie launcher\n\nAPPNAME=" + kStandInCharlie.filename().string() +
                                     "\nLIBDIR=" + kStandInCharlie.parent_path().string() +
                                     "\nCHARLIE_FLAGS=\"\"\n\n"
                                     "if [ \"$1\" = --debug ] ; then\n  /usr/bin/gdb \"$LIBDIR/$APPNAME\"\nelse\n"
                                     "  exec $LIBDIR/$APPNAME $CHARLIE_FLAGS \"$@\"\nfi\n",
                                 0755);
    writeEntry(root, "org.example.charlie", "Charlie", "/usr/bin/charlie");

    installUnder(root, kStandInDelta, "usr/lib/delta/delta");
    deltaLauncher_ = root / "usr/bin/delta";
    // The path is computed from where the script lies: started as usr/bin/delta under the root, it
    // runs usr/bin/../lib/delta/delta, which is the copy installed above.
    platform::testing::writeFile(deltaLauncher_, "#!/bin/sh\nexec \"$(dirname \"$0\")/../lib/delta/delta\" \"$@\"\n",
                                 0755);
    writeEntry(root, "org.example.delta", "Delta", "/usr/bin/delta");
    // The list names the program and the desktop entry but not the launcher in usr/bin, so the
    // entry is the link from the app to its package.
    platform::testing::writeFile(root / "var/lib/dpkg/info/delta:amd64.list",
                                 "/.\n/usr\n/usr/lib\n/usr/lib/delta\n/usr/lib/delta/delta\n/usr/share\n"
                                 "/usr/share/applications\n/usr/share/applications/org.example.delta.desktop\n");
}

AppRule StandInApps::alphaRule() {
    // All four rules share this tag, so only the bundle ID and the name tell them apart.
    return {.bundleID = "org.example.alpha", .teamID = platform::teamTag("local:0"), .name = "Alpha"};
}

AppRule StandInApps::bravoRule() {
    return {.bundleID = "org.example.bravo", .teamID = platform::teamTag("local:0"), .name = "Bravo"};
}

AppRule StandInApps::charlieRule() {
    return {.bundleID = "org.example.charlie", .teamID = platform::teamTag("local:0"), .name = "Charlie"};
}

AppRule StandInApps::deltaRule() {
    return {.bundleID = "org.example.delta", .teamID = platform::teamTag("local:0"), .name = "Delta"};
}

std::string StandInApps::attempt(const fs::path& app, const std::string& mode, const std::string& host,
                                 std::uint16_t port) {
    const std::string arguments[] = {mode, host, std::to_string(port), NetworkSandbox::farAddress};
    auto run = platform::Subprocess::spawn(app, arguments);
    if (!run) return "failed to start: " + run.error().describe();
    // An error while pumping is reported in the same way as running past the bound.
    if (!run->pumpUntil(platform::PumpGoal::exitedAndOutputEnded, std::chrono::steady_clock::now() + kSafetyBound)
             .value_or(false)) {
        return "failed to end";
    }
    return firstLine(run->output());
}

// process_ must be initialized before opened_, which reads from it. The constructor therefore
// waits for the app's first line, and the connection attempt is decided when it returns.
HeldConnection::HeldConnection(const fs::path& app, const std::string& host, std::uint16_t port)
    : process_(app, {"hold", host, std::to_string(port), NetworkSandbox::farAddress}), opened_(process_.readLine()) {}

std::string HeldConnection::exchange() {
    // An empty line is the signal for one exchange; the app's next line is its result.
    if (!process_.writeLine("")) return "failed: the app is gone";
    return process_.readLine();
}

} // namespace mirelund::daemon::testing
