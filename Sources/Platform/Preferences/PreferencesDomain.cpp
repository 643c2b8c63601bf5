/*
 * Reads single values from an application's JSON file in the user's configuration folder. The path
 * is settled once, when the domain is made; each read then loads and parses the whole file again,
 * so it sees the file's latest content. Any failure on the way, from opening to parsing, gives
 * nothing rather than an error.
 */
#include "Platform/Preferences/PreferencesDomain.h"

#include "Platform/Runtime/UniqueFd.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace mirelund::platform {
namespace {

// Deeper nesting than any preference needs; refused so that parsing and freeing stay shallow.
constexpr int kMaxNesting = 64;

std::optional<std::string> readSmallFile(const std::filesystem::path& file, std::size_t limit) {
    // Non-blocking, so that a FIFO put in the file's place cannot stall the reader.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return std::nullopt;
    struct stat status {};
    // Checked on the open descriptor, so the answer holds for the very file that is read, even if
    // the path is replaced meanwhile.
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    if (status.st_size < 0 || static_cast<std::size_t>(status.st_size) > limit) return std::nullopt;
    // One byte more than measured: a file of exactly `limit` bytes that grows before the read then
    // fills limit + 1 bytes and is refused below.
    std::string text(static_cast<std::size_t>(status.st_size) + 1, '\0');
    std::size_t filled = 0;
    while (filled < text.size()) {
        const auto count = ::read(fd.get(), text.data() + filled, text.size() - filled);
        if (count < 0) return std::nullopt;
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
    }
    // Grown since it was measured: too large after all.
    if (filled > limit) return std::nullopt;
    text.resize(filled);
    return text;
}

} // namespace

PreferencesDomain PreferencesDomain::ofApplication(std::string_view domain) {
    std::filesystem::path folder;
    // Only an absolute path counts; an empty or relative one falls through to HOME. With
    // HOME=/home/u, the domain "app" becomes /home/u/.config/app.json.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
        folder = config;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        folder = std::filesystem::path(home) / ".config";
    }
    return PreferencesDomain(folder / (std::string(domain) + ".json"));
}

std::optional<nlohmann::json> PreferencesDomain::read(std::string_view key) const {
    if (file_.empty()) return std::nullopt;
    const auto text = readSmallFile(file_, maxFileBytes);
    if (!text) return std::nullopt;
    // Called while parsing, so the throw stops the work at depth 65, before the rest is built; the
    // catch below turns it into nothing.
    const auto tooDeep = [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (depth > kMaxNesting) throw std::range_error("nested too deeply");
        return true;
    };
    try {
        auto domain = nlohmann::json::parse(*text, tooDeep);
        if (!domain.is_object()) return std::nullopt;
        auto value = domain.find(key);
        if (value == domain.end()) return std::nullopt;
        return std::move(*value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace mirelund::platform
