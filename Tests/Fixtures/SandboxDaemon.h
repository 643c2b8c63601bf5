#pragma once

// What a page fixture needs to drive a real application model against the daemon: the daemon's test form run
// under a sandbox root and fed on a pipe (it ends when the pipe closes), and the fixture's own copy installed
// where root alone can change it, since the daemon admits only an application installed so.
//
//     LiveSandbox live(argv, variable, "SessionViewsFixture", daemonProgram, pfTool);
//     // … the pages, live when live.why is empty …
//     live.end();

#include "Platform/CodeSigning/NonDumpable.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Testing/RootOnlyFolder.h"
#include "Platform/Testing/TempRoot.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

extern char** environ;

namespace mirelund::fixtures {

class SandboxDaemon {
public:
    SandboxDaemon(const std::filesystem::path& program, const std::filesystem::path& root) : log_(root / "daemon.log") {
        std::filesystem::create_directories(root / "etc");
        std::ofstream(root / "etc/hosts") << "127.0.0.1\tlocalhost\n";
        int input[2];
        if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        const int output = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
        ::setenv(platform::kSystemRootVariable.data(), root.c_str(), 1);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        const int failed = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
        ::unsetenv(platform::kSystemRootVariable.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output);
        feed_ = input[1];
        if (failed != 0) throw std::runtime_error("the daemon did not start");
    }
    ~SandboxDaemon() {
        ::close(feed_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    SandboxDaemon(const SandboxDaemon&) = delete;
    SandboxDaemon& operator=(const SandboxDaemon&) = delete;

    // Waits, a bounded time, until the daemon serves the application.
    [[nodiscard]] bool awaitServing() const {
        for (int tries = 0; tries < 200; ++tries) {
            if (log().find("listening on com.example.mirelund.daemon") != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Moves the daemon's virtual clock `seconds` on.
    void advance(int seconds) const {
        const auto line = "advance " + std::to_string(seconds) + "\n";
        (void)!::write(feed_, line.data(), line.size());
    }
    [[nodiscard]] std::string log() const {
        std::ifstream read(log_);
        return std::string((std::istreambuf_iterator<char>(read)), {});
    }

private:
    std::filesystem::path log_;
    pid_t pid_ = -1;
    int feed_ = -1;
};

// Copies this program (as `name`), the daemon's test form and the packet-filter tool where root alone can change
// them, notes that folder in `variable` and runs the copy with the same two arguments; the copy removes the
// folder when it ends. Returns only when that cannot be done, with the reason.
inline std::string runInstalled(char** argv, const char* variable, const std::string& name,
                                const std::filesystem::path& daemon, const std::filesystem::path& pfTool) {
    platform::testing::RootOnlyFolder folder(std::filesystem::read_symlink("/proc/self/exe").parent_path(), name);
    if (auto why = folder.whyNotInstalledByRoot()) return *why;
    const auto self = folder.install("/proc/self/exe", name);
    folder.install(daemon, "MirelundDaemon");
    folder.install(pfTool, pfTool.filename().string());
    ::setenv(variable, folder.path().c_str(), 1);
    const std::string path = self.string();
    char* args[] = {const_cast<char*>(path.c_str()), argv[1], argv[2], nullptr};
    ::execv(path.c_str(), args);
    return "the installed copy did not start";
}

// The live half of a page fixture: as root, the fixture runs a copy of itself installed where root alone can change
// it, and that copy starts the daemon on a sandbox root. `why` says why the live page cannot be shown.
struct LiveSandbox {
    const char* installed = nullptr;
    std::string why;
    std::optional<platform::testing::TempRoot> root;
    std::optional<SandboxDaemon> daemon;
    std::optional<platform::SystemRoot> systemRoot;

    LiveSandbox(char** argv, const char* variable, const std::string& name, const std::filesystem::path& daemonProgram,
                const std::filesystem::path& pfTool)
        : installed(std::getenv(variable)), why(::geteuid() == 0 ? "" : "it runs only as root") {
        if (!installed && why.empty()) why = runInstalled(argv, variable, name, daemonProgram, pfTool);
        (void)platform::makeNonDumpable();
        if (!installed) return;
        root.emplace();
        daemon.emplace(std::filesystem::path(installed) / "MirelundDaemon", root->path());
        if (!daemon->awaitServing()) why = "it did not start serving: " + daemon->log();
        if (auto at = platform::SystemRoot::at(root->path())) systemRoot = *at;
    }
    // Once the pages are gone: the daemon ends, and the installed copy is removed.
    void end() {
        daemon.reset();
        if (installed) std::filesystem::remove_all(installed);
    }
};

} // namespace mirelund::fixtures
