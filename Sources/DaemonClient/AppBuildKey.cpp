/*
 * Finds the bundle around an executable by climbing its path, then reads one text from the
 * bundle's information file.
 */
#include "DaemonClient/AppBuildKey.h"

#include "MirelundCore/Files/FileSystem.h"

#include <nlohmann/json.hpp>

#include <system_error>

namespace mirelund::app {

namespace {

// Far larger than any information file; a bigger one is not ours.
constexpr std::size_t kInfoLimit = 1 << 20;

} // namespace

std::string bundleBuild(const std::filesystem::path& executable) {
    return bundleInfoText(executable, "CFBundleVersion");
}

std::string bundleInfoText(const std::filesystem::path& executable, std::string_view key) {
    // For /opt/M/Contents/bin/app the climb tries bin, then stops at Contents. At the root no
    // relative part is left, which ends the loop.
    for (auto folder = executable.parent_path(); folder.has_relative_path(); folder = folder.parent_path()) {
        if (folder.filename() != "Contents") continue;
        const auto info = readWholeFile(folder / "Info.json", kInfoLimit);
        // The nearest Contents folder decides: if its file cannot be read, the climb does not go
        // on.
        if (!info) return {};
        const auto parsed = nlohmann::json::parse(*info, nullptr, /*allow_exceptions=*/false);
        // With exceptions off, malformed JSON gives a discarded value, which is not an object and
        // so ends here too.
        if (!parsed.is_object()) return {};
        const auto version = parsed.find(key);
        return version != parsed.end() && version->is_string() ? version->get<std::string>() : std::string();
    }
    return {};
}

std::string AppBuildKey::liveValue(const platform::DependencyValues&) {
    std::error_code failure;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", failure);
    return failure ? std::string() : bundleBuild(executable);
}

} // namespace mirelund::app
