#include "Platform/AppIdentity/IconTheme.h"

#include <array>
#include <system_error>

namespace mirelund::platform {

namespace fs = std::filesystem;

std::optional<fs::path> iconPNG(std::string_view icon, const std::vector<fs::path>& dataFolders) {
    if (icon.empty()) return std::nullopt;
    std::error_code error;
    if (icon.front() == '/') {
        const fs::path file(icon);
        if (file.extension() == ".png" && fs::is_regular_file(file, error)) return file;
        return std::nullopt;
    }
    if (icon.find('/') != std::string_view::npos || icon == "." || icon == "..") return std::nullopt;
    auto name = std::string(icon);
    if (name.ends_with(".png")) name.resize(name.size() - 4);
    static constexpr std::array kSizes = {"256x256", "128x128", "96x96", "64x64", "48x48", "32x32", "24x24", "16x16",
                                          "512x512"};
    for (const auto& folder : dataFolders) {
        for (const auto* size : kSizes) {
            auto file = folder / "icons/hicolor" / size / "apps" / (name + ".png");
            if (fs::is_regular_file(file, error)) return file;
        }
        auto file = folder / "pixmaps" / (name + ".png");
        if (fs::is_regular_file(file, error)) return file;
    }
    return std::nullopt;
}

} // namespace mirelund::platform
