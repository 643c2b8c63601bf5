// The notices against what the build really links: every library the program needs at run time, and every
// link item CMake followed for it, belongs to an acknowledged package (the toolchain's C and C++ runtimes
// aside), and each notice carries its package's whole licence text.

#include "AppFeature/Settings/Acknowledgement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>

namespace mirelund::app {
namespace {

const std::set<std::string> kToolchainRuntimes{"glibc", "gcc-12"};

[[nodiscard]] std::string acknowledgementCommandOutput(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return {};
    std::string output;
    char buffer[4096];
    while (const auto read = std::fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, read);
    return output;
}

// The Debian source package that installed the file, by a path pattern dpkg knows.
[[nodiscard]] std::string sourcePackageOwning(const std::string& pattern) {
    auto owner = acknowledgementCommandOutput("dpkg-query -S '" + pattern + "' 2>/dev/null | head -n1");
    owner = owner.substr(0, owner.find_first_of(":,"));
    if (owner.empty()) return {};
    auto source = acknowledgementCommandOutput("dpkg-query -W -f='${source:Package}' " + owner + " 2>/dev/null");
    return source;
}

[[nodiscard]] std::set<std::string> acknowledgedPackages() {
    std::set<std::string> packages;
    for (const auto& notice : Acknowledgement::all()) packages.insert(notice.package);
    return packages;
}

TEST(Acknowledgements, CoverEverySharedLibraryTheProgramNeeds) {
    const auto dynamic = acknowledgementCommandOutput("readelf -d '" MIRELUND_APPLICATION_PROGRAM "'");
    ASSERT_NE(dynamic.find("NEEDED"), std::string::npos) << dynamic;
    const auto acknowledged = acknowledgedPackages();
    std::istringstream lines(dynamic);
    std::string line;
    int needed = 0;
    while (std::getline(lines, line)) {
        const auto open = line.find("Shared library: [");
        if (open == std::string::npos) continue;
        const auto name = line.substr(open + 17, line.find(']', open) - open - 17);
        ++needed;
        SCOPED_TRACE(name);
        const auto source = sourcePackageOwning("*/" + name);
        ASSERT_FALSE(source.empty());
        if (kToolchainRuntimes.contains(source)) continue;
        EXPECT_TRUE(acknowledged.contains(source)) << name << " comes from " << source;
    }
    EXPECT_GT(needed, 5);
}

TEST(Acknowledgements, CoverEveryLinkItemCMakeFollowed) {
    std::ifstream items(MIRELUND_LINK_ITEMS);
    ASSERT_TRUE(items) << MIRELUND_LINK_ITEMS;
    const auto acknowledged = acknowledgedPackages();
    std::string line;
    int followed = 0;
    while (std::getline(items, line)) {
        const auto tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const auto binary = line.substr(tab + 1);
        const auto source = acknowledgementCommandOutput("dpkg-query -W -f='${source:Package}' " + binary);
        ++followed;
        SCOPED_TRACE(line);
        if (kToolchainRuntimes.contains(source)) continue;
        EXPECT_TRUE(acknowledged.contains(source)) << source;
    }
    EXPECT_GT(followed, 5);
}

TEST(Acknowledgements, EachNoticeIsNamedOnceAndHoldsItsWholeLicence) {
    std::set<std::string> names;
    for (const auto& notice : Acknowledgement::shown()) {
        SCOPED_TRACE(notice.name);
        EXPECT_TRUE(names.insert(notice.name).second) << "names identify the notices";
        EXPECT_TRUE(notice.hasLink()) << notice.url;
        EXPECT_GT(notice.licence.size(), 200U);
    }
    std::ifstream iconLicence(MIRELUND_ICON_LICENCE);
    const std::string iconText((std::istreambuf_iterator<char>(iconLicence)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Acknowledgement::copiedIn().front().licence, iconText) << "the licence as the file holds it";
    const auto all = Acknowledgement::all();
    std::vector<std::string> lowered;
    for (const auto& notice : all) {
        lowered.push_back(notice.name);
        for (auto& c : lowered.back()) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_TRUE(std::ranges::is_sorted(lowered)) << "in ascending order of name, whatever the case";
    const auto copied = Acknowledgement::copiedIn();
    std::vector<std::string> copiedNames;
    for (const auto& notice : copied) copiedNames.push_back(notice.name);
    EXPECT_EQ(copiedNames, (std::vector<std::string>{"Tabler Icons", "morphdom", "Inter"}));
    EXPECT_EQ(Acknowledgement::shown().size(), all.size() + copied.size());
    EXPECT_EQ(Acknowledgement::shown().back(), copied.back());
}

TEST(Acknowledgements, LinkTitleIsTheHostAsWritten) {
    const auto titled = [](std::string url) { return Acknowledgement{"x", std::nullopt, std::move(url), "", ""}; };
    EXPECT_EQ(titled("https://github.com/fmtlib/fmt").linkTitle(), "github.com");
    EXPECT_EQ(titled("https://user@xn--bcher-kva.example:8443/a").linkTitle(), "xn--bcher-kva.example");
    EXPECT_EQ(titled("mailto:someone@example.com").linkTitle(), "mailto:someone@example.com");
    EXPECT_TRUE(titled("mailto:someone@example.com").hasLink());
    EXPECT_FALSE(titled("not an address").hasLink());
}

} // namespace
} // namespace mirelund::app
