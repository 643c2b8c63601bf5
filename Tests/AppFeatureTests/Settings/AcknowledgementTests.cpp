// The notices against what the build really links: every library the program needs at run time, and every
// link item CMake followed for it, belongs to an acknowledged package (the toolchain's C and C++ runtimes
// aside), and each notice carries its package's whole licence text. The footer's word on the background
// programs is held against their own links.

#include "MirelundCore/Text/PlatformWords.h"
#include "AppFeature/Settings/AboutSettings.h"
#include "AppFeature/Settings/Acknowledgement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace mirelund::app {
namespace {

// These are Debian source package names, since the tests compare them with what sourcePackagesOf
// returns. The binary package libc6, for instance, comes from glibc. The compiler's release is
// part of its name, so a toolchain from another release needs its own entry here.
const std::set<std::string> kToolchainRuntimes{"glibc", "gcc-12"};

// Runs the command through the shell and returns what it wrote to standard output. The exit status
// is dropped, so a command that fails looks like one with little or no output, and the tests check
// for that themselves. The pointer's deleter closes the pipe on each way out.
[[nodiscard]] std::string acknowledgementCommandOutput(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return {};
    std::string output;
    // Output longer than the buffer comes in pieces, and each is appended by the count read: 5000
    // bytes can arrive as 4096 and then 904. A read of zero ends the loop.
    char buffer[4096];
    while (const auto read = std::fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, read);
    return output;
}

// The Debian source package of each binary package, asked of dpkg in one call.
[[nodiscard]] std::map<std::string, std::string> sourcePackagesOf(const std::set<std::string>& binaries) {
    // The single quotes keep the shell from expanding ${Package} as a variable of its own. The
    // doubled backslash hands dpkg-query a \n, which it turns into a line break, so the answer is
    // one pair a line, such as "libc6 glibc".
    std::string command = "dpkg-query -W -f='${Package} ${source:Package}\\n'";
    for (const auto& binary : binaries) command += " " + binary;
    std::map<std::string, std::string> sources;
    // Errors about unknown packages are discarded. Such a package is just missing from the map,
    // and the callers notice when they look it up.
    std::istringstream lines(acknowledgementCommandOutput(command + " 2>/dev/null"));
    for (std::string binary, source; lines >> binary >> source;) sources[binary] = source;
    return sources;
}

// Built from all() alone. The notices of copiedIn() are left out, so a linked library can't pass
// by way of one of them.
[[nodiscard]] std::set<std::string> acknowledgedPackages() {
    std::set<std::string> packages;
    for (const auto& notice : Acknowledgement::all()) packages.insert(notice.package);
    return packages;
}

// The shared libraries a program's dynamic section names.
[[nodiscard]] std::vector<std::string> neededLibraries(const std::string& program) {
    // The quotes keep a path with spaces together as one argument.
    const auto dynamic = acknowledgementCommandOutput("readelf -d '" + program + "'");
    std::vector<std::string> needed;
    std::istringstream lines(dynamic);
    for (std::string line; std::getline(lines, line);) {
        const auto open = line.find("Shared library: [");
        // The marker "Shared library: [" is 17 characters long, so the name starts at open + 17
        // and runs up to the bracket. From "Shared library: [libm.so.6]" this takes the nine
        // characters libm.so.6.
        if (open != std::string::npos) needed.push_back(line.substr(open + 17, line.find(']', open) - open - 17));
    }
    return needed;
}

// Follows each needed library from its file name to the binary package that owns the file, then to
// the source package, and looks for that among the notices. The list holds the program's direct
// needs, not what those libraries load in turn.
TEST(Acknowledgements, CoverEverySharedLibraryTheProgramNeeds) {
    const auto needed = neededLibraries(MIRELUND_APPLICATION_PROGRAM);
    // If readelf failed, the list would be empty and the loop below would pass without checking
    // anything.
    ASSERT_GT(needed.size(), 5U);
    // Every library file's owner, in one search: "package[, package…]: path" a line.
    std::string search = "dpkg-query -S";
    // Quoted so that the star reaches dpkg-query instead of being expanded by the shell. The slash
    // makes the pattern match a whole file name and not the tail of a longer one.
    for (const auto& name : needed) search += " '*/" + name + "'";
    std::map<std::string, std::string> ownerOf;
    std::set<std::string> owners;
    std::istringstream found(acknowledgementCommandOutput(search + " 2>/dev/null"));
    for (std::string line; std::getline(found, line);) {
        // The space after the colon matters. In "libfoo1:amd64: /usr/lib/libfoo.so.1" the first
        // colon belongs to the architecture, and the path starts two characters after the second.
        const auto colon = line.find(": ");
        if (colon == std::string::npos) continue;
        // Cutting at the first colon or comma drops the architecture, libfoo1:amd64 becoming
        // libfoo1, and takes the first of several owners.
        const auto owner = line.substr(0, line.find_first_of(":,"));
        const auto file = std::filesystem::path(line.substr(colon + 2)).filename().string();
        // A file name found in several directories keeps the owner from the first line, since
        // emplace doesn't replace an entry.
        ownerOf.emplace(file, owner);
        owners.insert(owner);
    }
    const auto sources = sourcePackagesOf(owners);
    const auto acknowledged = acknowledgedPackages();
    for (const auto& name : needed) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(ownerOf.contains(name)) << "no package owns it";
        // The lookup of the source throws if dpkg gave none for the owner, which fails the test
        // rather than comparing an empty name.
        const auto& source = sources.at(ownerOf.at(name));
        if (kToolchainRuntimes.contains(source)) continue;
        EXPECT_TRUE(acknowledged.contains(source)) << name << " comes from " << source;
    }
}

// Reads a list with one link item a line, then a tab and the binary package it belongs to. Items
// may share a package, so the pairs are kept in full while the packages go into a set for the
// single dpkg query.
TEST(Acknowledgements, CoverEveryLinkItemCMakeFollowed) {
    std::ifstream items(MIRELUND_LINK_ITEMS);
    ASSERT_TRUE(items) << MIRELUND_LINK_ITEMS;
    std::vector<std::pair<std::string, std::string>> followed;
    std::set<std::string> binaries;
    for (std::string line; std::getline(items, line);) {
        const auto tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        followed.emplace_back(line.substr(0, tab), line.substr(tab + 1));
        binaries.insert(followed.back().second);
    }
    // A list that is nearly empty would make the loop below prove nothing.
    ASSERT_GT(followed.size(), 5U);
    const auto sources = sourcePackagesOf(binaries);
    const auto acknowledged = acknowledgedPackages();
    for (const auto& [item, binary] : followed) {
        SCOPED_TRACE(item);
        ASSERT_TRUE(sources.contains(binary)) << binary;
        if (kToolchainRuntimes.contains(sources.at(binary))) continue;
        EXPECT_TRUE(acknowledged.contains(sources.at(binary))) << sources.at(binary);
    }
}

// The footer names, for the background component and then for the filter, what each loads at run time.
TEST(Acknowledgements, TheFooterNamesWhatTheBackgroundProgramsLoad) {
    const auto footer = PlatformWords::forLinux(AboutSettings::acknowledgementsFooter);
    // The part before the first "; " speaks of the background component. The daemon is held
    // against that part, the filter against the whole footer.
    const auto split = footer.find("; ");
    ASSERT_NE(split, std::string::npos) << footer;
    // Cuts the name at ".so", so libstdc++.so.6 becomes libstdc++, and looks for the wording that
    // covers it. The C and C++ runtimes go by a plain description, the dynamic loader needs no
    // mention, and anything else must appear under its own stem.
    const auto namedIn = [](std::string_view clause, const std::string& library) {
        const auto stem = library.substr(0, library.find(".so"));
        if (stem == "ld-linux-x86-64") return true;
        if (stem == "libc" || stem == "libm") return clause.find("C library") != std::string_view::npos;
        if (stem == "libstdc++" || stem == "libgcc_s") return clause.find("C++ runtime") != std::string_view::npos;
        return clause.find(stem) != std::string_view::npos;
    };
    // The clauses are views into footer, so that string has to outlive this table.
    const struct {
        const char* program;
        std::string_view clause;
    } programs[] = {{MIRELUND_DAEMON_PROGRAM, std::string_view(footer).substr(0, split)},
                    {MIRELUND_FILTER_PROGRAM, footer}};
    for (const auto& [program, clause] : programs) {
        const auto needed = neededLibraries(program);
        // Without this, a program whose links couldn't be read would pass with nothing compared.
        ASSERT_FALSE(needed.empty()) << program;
        for (const auto& library : needed) EXPECT_TRUE(namedIn(clause, library)) << program << " loads " << library;
    }
}

TEST(Acknowledgements, EachNoticeIsNamedOnceAndHoldsItsWholeLicence) {
    std::set<std::string> names;
    for (const auto& notice : Acknowledgement::shown()) {
        SCOPED_TRACE(notice.name);
        // The insertion reports false for a name already seen. The sheet selects a notice by name,
        // so two alike couldn't be told apart.
        EXPECT_TRUE(names.insert(notice.name).second) << "names identify the notices";
        EXPECT_TRUE(notice.hasLink()) << notice.url;
        // A low bound that catches an entry holding just a licence's title or a reference to it.
        EXPECT_GT(notice.licence.size(), 200U);
    }
    std::ifstream iconLicence(MIRELUND_ICON_LICENCE);
    // Stream iterators take the bytes as they are, line breaks included, where >> would skip white
    // space. The parentheses around the first argument keep the line from being parsed as a
    // function declaration. A file that can't be opened gives an empty string, which can't equal a
    // licence longer than 200 characters.
    const std::string iconText((std::istreambuf_iterator<char>(iconLicence)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Acknowledgement::copiedIn().front().licence, iconText) << "the licence as the file holds it";
    const auto all = Acknowledgement::all();
    std::vector<std::string> lowered;
    for (const auto& notice : all) {
        lowered.push_back(notice.name);
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char can hold for letters beyond ASCII.
        for (auto& c : lowered.back()) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_TRUE(std::ranges::is_sorted(lowered)) << "in ascending order of name, whatever the case";
    const auto copied = Acknowledgement::copiedIn();
    std::vector<std::string> copiedNames;
    for (const auto& notice : copied) copiedNames.push_back(notice.name);
    // The copied-in notices keep an order of their own, not an alphabetical one, which is why the
    // sorting check above covers all() alone.
    EXPECT_EQ(copiedNames, (std::vector<std::string>{"Tabler Icons", "morphdom", "Inter"}));
    // Together with the next check this holds shown() to the length of both lists, with the
    // copied-in notices at its end.
    EXPECT_EQ(Acknowledgement::shown().size(), all.size() + copied.size());
    EXPECT_EQ(Acknowledgement::shown().back(), copied.back());
}

TEST(Acknowledgements, LinkTitleIsTheHostAsWritten) {
    // Just the address matters to these checks, so the other values are fillers.
    const auto titled = [](std::string url) { return Acknowledgement{"x", std::nullopt, std::move(url), "", ""}; };
    EXPECT_EQ(titled("https://github.com/fmtlib/fmt").linkTitle(), "github.com");
    // The user and the port are dropped, and the encoded host stays encoded instead of being
    // turned into its readable letters.
    EXPECT_EQ(titled("https://user@xn--bcher-kva.example:8443/a").linkTitle(), "xn--bcher-kva.example");
    // An address without a host is shown whole, and it still counts as a link.
    EXPECT_EQ(titled("mailto:someone@example.com").linkTitle(), "mailto:someone@example.com");
    EXPECT_TRUE(titled("mailto:someone@example.com").hasLink());
    EXPECT_FALSE(titled("not an address").hasLink());
}

} // namespace
} // namespace mirelund::app
