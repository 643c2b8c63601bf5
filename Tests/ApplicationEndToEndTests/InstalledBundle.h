#pragma once

// Mirelund as installed, against a real daemon: the bundle laid out where only root can change it, in the
// Applications folder of a root of the test's own, its units registered there, and the daemon that root runs
// serving it; the person beside it with a desktop, a session bus and the `mirelund` command.

#include "ApplicationEndToEndTests/PersonSession.h"
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/SessionState.h"
#include "MirelundCore/SystemTimeSource.h"
#include "Platform/Testing/RootOnlyFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>

namespace mirelund::testing {

namespace fs = std::filesystem;

inline const fs::path kBundlePrograms = MIRELUND_BUNDLE_PROGRAMS;

// A session of `total` seconds that has blocked for `consumed` of them up to now, with `breaks`.
[[nodiscard]] inline SessionState sessionBlockedFor(double total, double consumed,
                                                    std::vector<BreakWindow> breaks = {}) {
    const SystemTimeSource clock;
    SessionState running;
    running.id = Uuid::random();
    running.domains = {"example.com"};
    running.totalDuration = total;
    running.consumed = consumed;
    running.lastTick = {clock.wallClock(), clock.bootTime(), clock.continuous(), clock.bootID()};
    running.startedAt = Date{clock.wallClock().sinceReferenceDate - consumed};
    running.breaks = std::move(breaks);
    return running;
}

class InstalledBundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!session.skipReason().empty()) GTEST_SKIP() << session.skipReason();
        if (auto why = programs.whyNotInstalledByRoot()) GTEST_SKIP() << *why;
        layOutBundle();
        // The person's data under this root (their lists, their widgets' records) is theirs to write.
        fs::create_directories(personData());
        ::chown(personData().c_str(), PersonSession::kUser, PersonSession::kUser);
        auto registered =
            run(contents() / "MacOS/mirelund-services", {"register"}, {"MIRELUND_ROOT=" + root().string()});
        ASSERT_EQ(registered.status, 0) << registered.out;
        daemon.emplace(spawn(contents() / "MacOS/MirelundDaemon", {}, {"MIRELUND_ROOT=" + root().string()}));
        ASSERT_TRUE(PersonSession::awaitLog(*daemon, "] default: listening on com.example.mirelund.daemon"))
            << daemon->output();
    }
    void TearDown() override {
        session.endInstance();
        if (daemon) (void)daemon->signal(SIGTERM), (void)PersonSession::awaitEnd(*daemon);
    }

    // The daemon started again over `running`, as it finds a session after a restart, or over none.
    void restartDaemonWith(const std::optional<SessionState>& running) {
        (void)daemon->signal(SIGTERM);
        ASSERT_TRUE(PersonSession::awaitEnd(*daemon));
        const auto state = root() / "var/lib/com.example.mirelund.daemon";
        fs::create_directories(state);
        fs::remove(state / "session.json");
        if (running) {
            platform::testing::writeFile(state / "session.json", writeJsonText(encodeJson(*running)));
            ::chmod((state / "session.json").c_str(), 0600);
        }
        daemon.emplace(spawn(contents() / "MacOS/MirelundDaemon", {}, {"MIRELUND_ROOT=" + root().string()}));
        ASSERT_TRUE(PersonSession::awaitLog(*daemon, "] default: listening on com.example.mirelund.daemon"))
            << daemon->output();
    }

    [[nodiscard]] fs::path root() const { return programs / "root"; }
    [[nodiscard]] fs::path contents() const { return root() / "opt/Mirelund.app/Contents"; }
    [[nodiscard]] fs::path home() const { return session.controlFolder().parent_path().parent_path() / "home"; }
    [[nodiscard]] fs::path personData() const { return root() / home().relative_path(); }
    // The address of the application's page of `scene`, once its view host has said where it serves; empty when
    // it has not within the bound.
    [[nodiscard]] std::string scenePage(const std::string& scene) const {
        const auto written =
            PersonSession::awaitFile(session.controlFolder().parent_path(), "com.example.mirelund.view-host");
        if (!written) return {};
        // The file may be there before its line is.
        const auto deadline = std::chrono::steady_clock::now() + PersonSession::kBound;
        auto address = platform::testing::contentsOf(*written);
        while (!address.contains('\n') && std::chrono::steady_clock::now() < deadline) {
            ::usleep(20'000);
            address = platform::testing::contentsOf(*written);
        }
        return address.substr(0, address.find('\n')) + scene + "/";
    }

    void layOutBundle() {
        fs::permissions(programs.path(), fs::perms(0755));
        fs::create_directories(contents() / "MacOS");
        for (const char* program : {"Mirelund", "mirelund", "MirelundDaemon", "mirelund-pf", "mirelund-services"}) {
            fs::copy_file(kBundlePrograms / program, contents() / "MacOS" / program);
        }
        fs::copy_file(MIRELUND_BUNDLE_INFO, contents() / "Info.json");
        fs::create_directories(contents() / "Resources");
        fs::copy(kWebResources, contents() / "Resources/Web", fs::copy_options::recursive);
        fs::copy(fs::path(MIRELUND_PACKAGING) / "icons", contents() / "Resources/icons", fs::copy_options::recursive);
        fs::create_directories(contents() / "Library/systemd/user");
        for (const auto& unit : fs::directory_iterator(fs::path(MIRELUND_PACKAGING) / "systemd")) {
            fs::copy_file(unit.path(), contents() / "Library/systemd" / unit.path().filename());
        }
        // The keeper's and the widget host's units are the person's, as the install lays them out.
        for (const char* unit : {"com.example.mirelund.keeper.path", "com.example.mirelund.keeper.service",
                                 "com.example.mirelund.widgets.service"}) {
            fs::copy_file(fs::path(MIRELUND_PACKAGING) / "systemd" / unit, contents() / "Library/systemd/user" / unit);
        }
        fs::create_directories(root() / "etc");
        platform::testing::writeFile(root() / "etc/hosts", "127.0.0.1\tlocalhost\n");
        for (auto folder = contents() / "MacOS"; folder != programs.path().parent_path();
             folder = folder.parent_path()) {
            ::chmod(folder.c_str(), 0755);
        }
    }

    struct Outcome {
        int status = -1;
        std::string out;
    };

    // `program` run to its end as root, in an environment of `environment` alone.
    Outcome run(const fs::path& program, std::vector<std::string> arguments,
                std::vector<std::string> environment = {}) {
        auto process = spawn(program, std::move(arguments), std::move(environment));
        const auto ended = PersonSession::awaitEnd(process);
        return {ended ? ended->status : -1, process.output()};
    }
    platform::Subprocess spawn(const fs::path& program, std::vector<std::string> arguments,
                               std::vector<std::string> environment) {
        std::vector<std::string> words{"-i"};
        words.insert(words.end(), environment.begin(), environment.end());
        words.push_back(program.string());
        words.insert(words.end(), arguments.begin(), arguments.end());
        return platform::Subprocess::spawn("/usr/bin/env", words).value();
    }
    // The command as the person: the Linux words' sentence on standard output, the refusal on standard error.
    Outcome command(std::vector<std::string> arguments, bool answerOnly = true) {
        auto process = startCommand(std::move(arguments), answerOnly);
        const auto ended = PersonSession::awaitEnd(process);
        return {ended ? ended->status : -1, process.output()};
    }
    // The same, left running.
    platform::Subprocess startCommand(std::vector<std::string> arguments, bool answerOnly = true) {
        std::vector<std::string> words{"-c", answerOnly ? "exec \"$@\" 2>/dev/null" : "exec \"$@\" 2>&1", "sh",
                                       (contents() / "MacOS/mirelund").string()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return asPerson("/bin/sh", words);
    }

    // The installed application started as the person in their session, against this root's daemon.
    platform::Subprocess launch(std::vector<std::string> arguments = {}) {
        return asPerson(contents() / "MacOS/Mirelund", std::move(arguments));
    }

    // `program` started as the person, in the environment their session gives it.
    platform::Subprocess asPerson(const fs::path& program, std::vector<std::string> arguments) {
        return platform::Subprocess::spawn("/usr/bin/setpriv", personsWords(program, std::move(arguments))).value();
    }
    // setpriv's arguments that start `program` so.
    std::vector<std::string> personsWords(const fs::path& program, std::vector<std::string> arguments) const {
        const auto runtime = session.controlFolder().parent_path();
        std::vector<std::string> words{"--reuid=65534",
                                       "--regid=65534",
                                       "--clear-groups",
                                       "/usr/bin/env",
                                       "-i",
                                       "HOME=" + home().string(),
                                       "XDG_RUNTIME_DIR=" + runtime.string(),
                                       "DISPLAY=" + session.desktop().display(),
                                       "DBUS_SESSION_BUS_ADDRESS=" + session.busAddress(),
                                       "MIRELUND_ROOT=" + root().string(),
                                       "PATH=/usr/bin:/bin",
                                       program.string()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return words;
    }

    PersonSession session;
    // In /run, which only root writes, with a short name: the daemon's socket paths must fit the kernel's 107 bytes.
    platform::testing::RootOnlyFolder programs{"/run", "mirelund-cmd"};
    std::optional<platform::Subprocess> daemon;
};

} // namespace mirelund::testing
