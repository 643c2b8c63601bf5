#pragma once

// Apps of the machine as the content filter sees them: fixture desktop entries under the sandbox root
// ("org.example.alpha", "org.example.bravo", "org.example.charlie" and "org.example.delta", in its
// /usr/share/applications), each naming a stand-in executable of distinct content under the root, and a copy of
// Alpha's executable under another name that no entry names. Charlie and Delta start through launcher scripts,
// as many desktop apps do: Charlie's, shaped like Debian's chromium launcher, execs its program by a path it
// builds from its assignments; Delta's execs its program by a path computed when it runs, and only the package
// list that ships Delta's entry (var/lib/dpkg/info/delta:amd64.list) names that program. Each run of an app is
// one connection attempt (see Tests/Fixtures/NetworkStandInApp.cpp).

#include "DaemonEndToEndTests/LineProcess.h"
#include "DaemonEndToEndTests/RunningDaemon.h"
#include "MirelundCore/AppRule.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mirelund::daemon::testing {

inline const std::filesystem::path kStandInAlpha = MIRELUND_STAND_IN_ALPHA;
inline const std::filesystem::path kStandInBravo = MIRELUND_STAND_IN_BRAVO;
inline const std::filesystem::path kStandInCharlie = MIRELUND_STAND_IN_CHARLIE;
inline const std::filesystem::path kStandInDelta = MIRELUND_STAND_IN_DELTA;

class StandInApps {
public:
    explicit StandInApps(const Installation& installation);

    [[nodiscard]] const std::filesystem::path& alpha() const { return alpha_; }
    [[nodiscard]] const std::filesystem::path& bravo() const { return bravo_; }
    [[nodiscard]] const std::filesystem::path& renamedAlpha() const { return renamedAlpha_; }
    // The launcher scripts the entries of Charlie and Delta run.
    [[nodiscard]] const std::filesystem::path& charlieLauncher() const { return charlieLauncher_; }
    [[nodiscard]] const std::filesystem::path& deltaLauncher() const { return deltaLauncher_; }
    // The rules a session names them by: the entry's ID and the tag of a local program of root's (for Charlie
    // and Delta, their launchers: no package owns them).
    [[nodiscard]] static AppRule alphaRule();
    [[nodiscard]] static AppRule bravoRule();
    [[nodiscard]] static AppRule charlieRule();
    [[nodiscard]] static AppRule deltaRule();

    // One attempt by `app`: its output line ("ok <mode>" or "failed <why>"), within the safety bound.
    [[nodiscard]] static std::string attempt(const std::filesystem::path& app, const std::string& mode,
                                             const std::string& host, std::uint16_t port);

private:
    std::filesystem::path alpha_;
    std::filesystem::path bravo_;
    std::filesystem::path renamedAlpha_;
    std::filesystem::path charlieLauncher_;
    std::filesystem::path deltaLauncher_;
};

// An app's connection held open: each `exchange` sends one byte over it and waits for the echo.
class HeldConnection {
public:
    // Starts `app` in its "hold" mode; `opened` is its first line.
    HeldConnection(const std::filesystem::path& app, const std::string& host, std::uint16_t port);

    [[nodiscard]] const std::string& opened() const { return opened_; }
    // "ok echoed" or "failed <why>".
    [[nodiscard]] std::string exchange();

private:
    LineProcess process_;
    std::string opened_;
};

} // namespace mirelund::daemon::testing
