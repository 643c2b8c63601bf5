#pragma once

// What a desktop entry's launcher script runs, read from the script's text and never by running it. Many apps
// start through a shell script that sets up the environment and then `exec`s the real program, and that
// program, not the script (whose process runs the shell), is what a person's app runs as.
//
// The parse is deliberately narrow, so that no guess makes an unrelated program an app's: a program counts
// only when a command `exec [-a NAME] [-c] [-l] [env NAME=VALUE…] PROGRAM ARGS…` names it by an absolute path,
// written out or built from the script's plain assignments (`NAME=value` or `export NAME=value`, of text and
// names assigned so before; a name assigned two different values, or from a command's output, is unknown).
// An exec is passed over when PROGRAM is unknown or relative, when one of its ARGS is an absolute path (the
// program runs a file it is handed: a debugger, an interpreter and its script), or when PROGRAM is a shell,
// an interpreter, a debugger or a runner of other programs by name, since those run anyone's code and would
// make every such process the app. Line continuations, quotes and comments are read as the shell reads them; anything else unusual in a
// command (command substitution, globbing, here-documents) makes the words it touches unknown.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::platform {

// How much of a launcher script is read: its set-up and its exec come first in the scripts that launch apps.
inline constexpr std::size_t kLauncherScriptHeadSize = 8 * 1024;

// The programs `script` (the text of a script, "#!" line first) execs, in the order their execs appear,
// without repeats, at most 8; nothing when the text does not start with "#!".
[[nodiscard]] std::vector<std::string> launcherExecTargets(std::string_view script);

// The first `kLauncherScriptHeadSize` bytes of `file` when it is a regular file that starts with "#!", else
// nothing. A FIFO or device put in its place is never waited on.
[[nodiscard]] std::optional<std::string> readLauncherScript(const std::filesystem::path& file);

// Whether `program` (a path) runs code it is handed rather than an app's own: a shell, an interpreter, a
// debugger or a runner such as env or flatpak, by its file name with any version suffix ("python3.11" is python).
[[nodiscard]] bool runsHandedCode(std::string_view program);

} // namespace mirelund::platform
