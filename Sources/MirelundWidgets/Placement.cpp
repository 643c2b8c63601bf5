#include "MirelundWidgets/Placement.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace mirelund::widget {

namespace {

constexpr std::size_t kMaxFileBytes = 64 * 1024;

[[nodiscard]] const char* familyName(WidgetFamily family) {
    return family == WidgetFamily::systemMedium ? "systemMedium" : "systemSmall";
}

[[nodiscard]] std::optional<int> coordinate(const nlohmann::json& entry, const char* key) {
    const auto found = entry.find(key);
    if (found == entry.end() || !found->is_number_integer()) return std::nullopt;
    const auto value = found->get<long long>();
    if (value < -100'000 || value > 100'000) return std::nullopt;
    return static_cast<int>(value);
}

} // namespace

std::vector<Placement> readPlacements(const std::filesystem::path& file) {
    auto text = readWholeFile(file);
    if (!text || text->size() > kMaxFileBytes) return {};
    const auto json = nlohmann::json::parse(*text, nullptr, false);
    if (!json.is_object() || !json.contains("placements") || !json["placements"].is_array()) return {};
    std::vector<Placement> placements;
    for (const auto& entry : json["placements"]) {
        if (placements.size() == maxPlacements) break;
        if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string()) continue;
        const auto id = Uuid::parse(entry["id"].get<std::string>());
        const auto family = entry.value("family", std::string());
        if (!id || (family != "systemSmall" && family != "systemMedium")) continue;
        placements.push_back({*id, family == "systemMedium" ? WidgetFamily::systemMedium : WidgetFamily::systemSmall,
                              coordinate(entry, "x"), coordinate(entry, "y")});
    }
    return placements;
}

std::expected<void, FileError> writePlacements(const std::filesystem::path& file, const std::vector<Placement>& placements) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& placement : placements) {
        nlohmann::json entry{{"id", placement.id.text()}, {"family", familyName(placement.family)}};
        if (placement.x) entry["x"] = *placement.x;
        if (placement.y) entry["y"] = *placement.y;
        list.push_back(std::move(entry));
    }
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return std::unexpected(FileError{"mkdir", file.parent_path().string(), error.value()});
    ::chmod(file.parent_path().c_str(), 0700);
    return writeAtomically(file, nlohmann::json{{"placements", std::move(list)}}.dump());
}

WidgetSize sizeOf(WidgetFamily family) {
    if (family == WidgetFamily::systemMedium) return {364, 170};
    return {170, 170};
}

} // namespace mirelund::widget
