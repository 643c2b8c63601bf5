#pragma once

#include "DaemonCore/BoundedProcess.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace mirelund::daemon {

// Where the tools that the engine names by their system paths are on this machine. The engine keeps its own
// texts ("/sbin/pfctl"); the daemon's wiring runs them through this table, which puts a tool of our own in the
// place of one that Linux lacks. Those tools are installed beside the daemon's executable (the build puts every
// program into the same bin/ folder), so the wiring hands in the folder of its own executable.
class ToolTable {
public:
    explicit ToolTable(std::filesystem::path programFolder);

    // The executable to start for the tool the engine names; one without a stand-in is started as named.
    [[nodiscard]] std::string executable(std::string_view named) const;
    // `run` with each invocation's executable looked up in the table; arguments, input and time-out unchanged.
    [[nodiscard]] BoundedProcess::Runner runner(BoundedProcess::Runner run) const;

private:
    std::filesystem::path programFolder_;
};

} // namespace mirelund::daemon
