/*
 * Checks the mapping from the macOS-style paths used by shared code to their places on Linux,
 * under the real root or under a sandbox folder. Known locations are mapped and the rest are
 * refused with an error that carries the input unchanged. Sockets, doorbells and the user's
 * support folder are placed under the same root, so one setting moves them all.
 */
#include "Platform/Paths/SystemPaths.h"

#include <gtest/gtest.h>

namespace mirelund::platform {
namespace {

// value() throws if the root is refused, which here would end the program before any test runs.
const SystemRoot kSandbox = SystemRoot::at("/tmp/sandbox").value();

TEST(SystemPaths, MapsEachKnownLocationUnderTheRoot) {
    struct Case {
        const char* shared;
        const char* onSystem;
        const char* inSandbox;
    };
    // The hosts file is accepted with and without "/private", and both spellings give the same
    // place.
    const Case cases[] = {
        {"/private/etc/hosts", "/etc/hosts", "/tmp/sandbox/etc/hosts"},
        {"/etc/hosts", "/etc/hosts", "/tmp/sandbox/etc/hosts"},
        {"/Library/Application Support/com.example.mirelund.daemon", "/var/lib/com.example.mirelund.daemon",
         "/tmp/sandbox/var/lib/com.example.mirelund.daemon"},
        {"/Library/Application Support/com.example.mirelund.daemon/session.json",
         "/var/lib/com.example.mirelund.daemon/session.json",
         "/tmp/sandbox/var/lib/com.example.mirelund.daemon/session.json"},
        {"/Library/Application Support/com.example.mirelund.keeper/apps-blocked",
         "/var/lib/com.example.mirelund.keeper/apps-blocked",
         "/tmp/sandbox/var/lib/com.example.mirelund.keeper/apps-blocked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shared);
        EXPECT_EQ(linuxPath(c.shared, SystemRoot::system()), std::filesystem::path(c.onSystem));
        EXPECT_EQ(linuxPath(c.shared, kSandbox), std::filesystem::path(c.inSandbox));
    }
}

TEST(SystemPaths, KeeperFolderIsStillTheDaemonFoldersSibling) {
    const auto daemon = linuxPath("/Library/Application Support/com.example.mirelund.daemon", kSandbox).value();
    // Going up from the mapped daemon folder and down again must reach the same file as mapping
    // the keeper's path directly, so the two folders have to keep a common parent.
    EXPECT_EQ(daemon.parent_path() / "com.example.mirelund.keeper" / "apps-blocked",
              linuxPath("/Library/Application Support/com.example.mirelund.keeper/apps-blocked", kSandbox));
}

TEST(SystemPaths, RefusesLocationsOutsideTheTable) {
    // A folder matches only up to a whole path component, so "daemonic" is not taken for "daemon".
    // Paths with a trailing slash, a double slash or dot components are refused rather than tidied
    // up, which keeps "/../" from leading out of the folder.
    const char* refused[] = {
        "/private/etc/passwd",
        "/Library/Application Support",
        "/Library/Application Support/com.example.mirelund.daemonic",
        "/Library/Application Support/com.example.mirelund.daemon/",
        "/Library/Application Support/com.example.mirelund.daemon/../../../etc/shadow",
        "/Library/Application Support/com.example.mirelund.daemon/./session.json",
        "/Library/Application Support/com.example.mirelund.daemon//session.json",
        "/etc/hosts/",
        "etc/hosts",
        "",
    };
    for (const char* path : refused) {
        SCOPED_TRACE(path);
        EXPECT_EQ(linuxPath(path, kSandbox), std::unexpected(PathError{PathProblem::unknownPath, path}));
    }
    EXPECT_EQ(PathError({PathProblem::unknownPath, "/x"}).describe(), "no Linux place for /x");
}

TEST(SystemPaths, PlacesSocketsAndDoorbellsInSeparateRuntimeFolders) {
    EXPECT_EQ(runtimeFolder(SystemRoot::system()), "/run/mirelund");
    EXPECT_EQ(socketPath("com.example.mirelund.daemon", kSandbox),
              std::filesystem::path("/tmp/sandbox/run/mirelund/sockets/com.example.mirelund.daemon"));
    EXPECT_EQ(
        doorbellPath("user.uid.0.com.example.mirelund.app.filter.rules-changed", SystemRoot::system()),
        std::filesystem::path("/run/mirelund/doorbells/user.uid.0.com.example.mirelund.app.filter.rules-changed"));
    // A name becomes a single path component, so empty names, dot names and names with a slash are
    // refused. "../escape" would otherwise land outside the sockets folder.
    for (const char* name : {"", ".", "..", "a/b", "../escape"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(socketPath(name, kSandbox), std::unexpected(PathError{PathProblem::invalidName, name}));
        EXPECT_EQ(doorbellPath(name, kSandbox), std::unexpected(PathError{PathProblem::invalidName, name}));
    }
}

TEST(SystemPaths, ReadsTheRootFromTheEnvironmentValue) {
    // An unset variable and an empty one both mean the real root.
    EXPECT_EQ(SystemRoot::fromEnvironmentValue(nullptr), SystemRoot::system());
    EXPECT_EQ(SystemRoot::fromEnvironmentValue(""), SystemRoot::system());
    // The root is normalised before it is kept: the trailing slash goes, and
    // "/tmp/./other/../sandbox" comes down to "/tmp/sandbox", so both compare equal to the
    // sandbox.
    EXPECT_EQ(SystemRoot::fromEnvironmentValue("/tmp/sandbox/"), kSandbox);
    EXPECT_EQ(SystemRoot::fromEnvironmentValue("/tmp/./other/../sandbox"), kSandbox);
    EXPECT_EQ(SystemRoot::fromEnvironmentValue("sandbox"),
              std::unexpected(PathError{PathProblem::relativeRoot, "sandbox"}));
    // Giving "/" explicitly leaves paths where the real root puts them.
    EXPECT_EQ(SystemRoot::fromEnvironmentValue("/")->place("/etc/hosts"), "/etc/hosts");
}

TEST(SystemPaths, PlacesTheUsersSupportFolderByTheXdgRules) {
    struct Case {
        const char* name;
        const char* xdgDataHome;
        const char* home;
        const char* expected;
    };
    // The data home counts only when it is absolute. Unset, empty or relative, it gives way to
    // .local/share under the home folder. The sandbox goes in front of the result even though the
    // user's folders are absolute.
    const Case cases[] = {
        {"data home set", "/home/ann/data", "/home/ann", "/tmp/sandbox/home/ann/data/mirelund"},
        {"data home unset", nullptr, "/home/ann", "/tmp/sandbox/home/ann/.local/share/mirelund"},
        {"data home empty", "", "/home/ann", "/tmp/sandbox/home/ann/.local/share/mirelund"},
        {"data home relative", "data", "/home/ann", "/tmp/sandbox/home/ann/.local/share/mirelund"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(userApplicationSupport(kSandbox, c.xdgDataHome, c.home), std::filesystem::path(c.expected));
    }
    EXPECT_EQ(userApplicationSupport(SystemRoot::system(), nullptr, "/root"), "/root/.local/share/mirelund");
    // With no data home the home folder is needed, and a relative one is refused with that value
    // in the error.
    EXPECT_EQ(userApplicationSupport(kSandbox, nullptr, "ann"),
              std::unexpected(PathError{PathProblem::unknownPath, "ann"}));
    // With neither folder known there is nothing to build a path from, so the call has to fail.
    EXPECT_FALSE(userApplicationSupport(kSandbox, nullptr, nullptr));
}

} // namespace
} // namespace mirelund::platform
