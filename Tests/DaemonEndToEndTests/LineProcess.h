#pragma once

// A child process spoken to in lines: what the test writes goes to its standard input, and its standard output
// is read a line at a time, each read bounded by the safety bound. Its standard error goes to a file when one is
// named (a log to show when a test fails), else to the test's own. Killed and reaped when destroyed.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::daemon::testing {

class LineProcess {
public:
    // Throws std::runtime_error when the program cannot be started.
    LineProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                std::optional<std::filesystem::path> errorLog = std::nullopt);
    LineProcess(const LineProcess&) = delete;
    LineProcess& operator=(const LineProcess&) = delete;
    ~LineProcess();

    [[nodiscard]] pid_t pid() const { return pid_; }
    // False when the child no longer reads.
    bool writeLine(const std::string& line);
    // The next line, without its newline; "failed: <why>" when none comes within the bound.
    [[nodiscard]] std::string readLine();

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string pending_;
};

} // namespace mirelund::daemon::testing
