#pragma once

// A person's desktop session for the application, as a login would make it, for a user who is not the test's
// (the application never runs as root): a home, a runtime folder of theirs alone, a session bus that lets them
// in, an X display with a window manager, a sandbox root with a hosts file, and the application's bundle laid out
// where they may run it. `launch` starts Mirelund as that user in that session.

#include "Fixtures/VirtualDesktop.h"
#include "Platform/Instance/ControlFolder.h"
#include "Platform/Instance/InstanceClient.h"
#include "Platform/Process/Subprocess.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::testing {

inline const std::filesystem::path kApplicationProgram = MIRELUND_APPLICATION_PROGRAM;
inline const std::filesystem::path kWebResources = MIRELUND_WEB_RESOURCES_FOLDER;

class PersonSession {
public:
    static constexpr uid_t kUser = 65534;
    static constexpr auto kBound = std::chrono::seconds(20);

    PersonSession() {
        if (!desktop_.skipReason().empty()) {
            skipReason_ = desktop_.skipReason();
            return;
        }
        if (::access("/usr/bin/chromium", X_OK) != 0 || ::access("/usr/bin/dbus-daemon", X_OK) != 0) {
            skipReason_ = "chromium and dbus-daemon are needed (scripts/install-deps installs them)";
            return;
        }
        namespace fs = std::filesystem;
        fs::permissions(folder_.path(), fs::perms(0755));
        const auto contents = folder_ / "Mirelund.app/Contents";
        fs::create_directories(contents / "MacOS");
        fs::create_directories(contents / "Resources");
        fs::copy_file(kApplicationProgram, contents / "MacOS/Mirelund");
        fs::copy(kWebResources, contents / "Resources/Web", fs::copy_options::recursive);
        platform::testing::writeFile(folder_ / "root/etc/hosts", "127.0.0.1\tlocalhost\n");
        for (const auto* owned : {"home", "run"}) {
            fs::create_directories(folder_ / owned);
            ::chown((folder_ / owned).c_str(), kUser, kUser);
        }
        fs::permissions(folder_ / "run", fs::perms(0700));
        startBus();
    }
    ~PersonSession() {
        if (bus_) (void)bus_->signal(SIGTERM);
    }
    PersonSession(const PersonSession&) = delete;
    PersonSession& operator=(const PersonSession&) = delete;

    [[nodiscard]] const std::string& skipReason() const { return skipReason_; }
    [[nodiscard]] const VirtualDesktop& desktop() const { return desktop_; }
    [[nodiscard]] const std::string& busAddress() const { return busAddress_; }
    [[nodiscard]] std::filesystem::path controlFolder() const { return folder_ / "run/mirelund"; }
    [[nodiscard]] std::filesystem::path program() const { return folder_ / "Mirelund.app/Contents/MacOS/Mirelund"; }

    // Mirelund started as the person, with `arguments`; its output is its log.
    [[nodiscard]] platform::Subprocess launch(const std::vector<std::string>& arguments = {}) const {
        return runAsPerson(program(), arguments);
    }

    // Any program started as the person in their session.
    [[nodiscard]] platform::Subprocess runAsPerson(const std::filesystem::path& executable,
                                                   const std::vector<std::string>& arguments) const {
        std::vector<std::string> words{"--reuid=" + std::to_string(kUser),
                                       "--regid=" + std::to_string(kUser),
                                       "--clear-groups",
                                       "/usr/bin/env",
                                       "-i",
                                       "HOME=" + (folder_ / "home").string(),
                                       "XDG_RUNTIME_DIR=" + (folder_ / "run").string(),
                                       "DISPLAY=" + desktop_.display(),
                                       "DBUS_SESSION_BUS_ADDRESS=" + busAddress_,
                                       "MIRELUND_ROOT=" + (folder_ / "root").string(),
                                       "PATH=/usr/bin:/bin",
                                       executable.string()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return platform::Subprocess::spawn("/usr/bin/setpriv", words).value();
    }

    // The running instance's process, as a program of the person learns it from the control socket.
    [[nodiscard]] std::optional<pid_t> instanceAsPerson() const {
        int ends[2];
        if (::pipe(ends) != 0) return std::nullopt;
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(kUser) != 0 || ::setuid(kUser) != 0) ::_exit(2);
            const auto asked = platform::askInstance(controlFolder(), {platform::ControlRequest::Kind::isRunning, {}});
            const pid_t pid = asked ? *asked : 0;
            (void)!::write(ends[1], &pid, sizeof pid);
            ::_exit(0);
        }
        ::close(ends[1]);
        pid_t pid = 0;
        const bool read = ::read(ends[0], &pid, sizeof pid) == sizeof pid;
        ::close(ends[0]);
        ::waitpid(child, nullptr, 0);
        if (!read || pid <= 0) return std::nullopt;
        return pid;
    }
    // Ends the running instance, if any, and waits for it within the bound.
    void endInstance() const {
        const auto pid = instanceAsPerson();
        if (!pid) return;
        ::kill(*pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (::kill(*pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) ::usleep(20'000);
    }

    // Waits, within the bound, for the browsers the person's applications started from this session's home to
    // end, and kills what is left: a browser still ending holds the desktop a following test would use.
    void awaitBrowsersEnded() const {
        const auto home = (folder_ / "home").string();
        const auto browsers = [&] {
            std::vector<pid_t> found;
            for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
                const auto name = entry.path().filename().string();
                if (name.find_first_not_of("0123456789") != std::string::npos) continue;
                const auto text = platform::testing::contentsOf(entry.path() / "cmdline");
                if (text.find(home) != std::string::npos) found.push_back(std::stoi(name));
            }
            return found;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!browsers().empty() && std::chrono::steady_clock::now() < deadline) ::usleep(50'000);
        for (const auto pid : browsers()) ::kill(pid, SIGKILL);
    }

    // Pumps `process` until its log holds `line` `times` times; false when it ends or the bound passes first.
    [[nodiscard]] static bool awaitLog(platform::Subprocess& process, std::string_view line, int times = 1) {
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        const auto count = [&] {
            int found = 0;
            for (auto at = process.output().find(line); at != std::string::npos;
                 at = process.output().find(line, at + line.size())) {
                ++found;
            }
            return found;
        };
        while (count() < times) {
            if (process.termination() || std::chrono::steady_clock::now() >= deadline || !process.pump(deadline)) {
                return false;
            }
        }
        return true;
    }
    // The first file in `folder` whose name ends with `suffix`, once there is one within the bound.
    [[nodiscard]] static std::optional<std::filesystem::path> awaitFile(const std::filesystem::path& folder,
                                                                        const std::string& suffix) {
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (std::chrono::steady_clock::now() < deadline) {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
                if (entry.path().filename().string().ends_with(suffix)) return entry.path();
            }
            ::usleep(50'000);
        }
        return std::nullopt;
    }

    // Waits for the process to end; its exit status, or nothing at the bound.
    [[nodiscard]] static std::optional<platform::Termination> awaitEnd(platform::Subprocess& process) {
        const auto ended = process.pumpUntil(platform::PumpGoal::exited, std::chrono::steady_clock::now() + kBound);
        if (!ended || !*ended) return std::nullopt;
        return process.termination();
    }

private:
    // A session bus the person may use, with the test (root) beside them for the tray's watcher.
    void startBus() {
        const auto config = folder_ / "bus.conf";
        busAddress_ = "unix:path=" + (folder_ / "bus").string();
        platform::testing::writeFile(
            config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig><type>session</type><listen>" +
                        busAddress_ +
                        "</listen>"
                        "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                        "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                        "<allow own=\"*\"/></policy></busconfig>\n");
        auto bus = platform::Subprocess::spawn(
            "/usr/bin/dbus-daemon",
            std::vector<std::string>{"--config-file=" + config.string(), "--nofork", "--nopidfile", "--print-address"});
        if (!bus) {
            skipReason_ = bus.error().describe();
            return;
        }
        bus_ = std::make_unique<platform::Subprocess>(std::move(*bus));
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (bus_->output().find('\n') == std::string::npos && !bus_->termination() &&
               std::chrono::steady_clock::now() < deadline) {
            (void)bus_->pump(deadline);
        }
        if (bus_->output().find('\n') == std::string::npos)
            skipReason_ = "dbus-daemon did not start: " + bus_->output();
        ::chmod((folder_ / "bus").c_str(), 0777);
    }

    VirtualDesktop desktop_;
    platform::testing::TempRoot folder_;
    std::unique_ptr<platform::Subprocess> bus_;
    std::string busAddress_;
    std::string skipReason_;
};

} // namespace mirelund::testing
