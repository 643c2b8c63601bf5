/*
 * Loads and saves the placed widgets as a JSON file and gives each widget family its size. Reading
 * remembers what went wrong, and the next write acts on it: an unreadable file is read again
 * first, and a damaged one is moved aside before the new one takes its place. Placements found by
 * that second read are merged with the host's, because the host never saw them.
 */
#include "MirelundWidgets/Placement.h"

#include "MirelundCore/Files/PersonalFile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <sys/stat.h>

namespace mirelund::widget {

namespace {

constexpr std::size_t kMaxFileBytes = 64 * 1024;

// These names must match the ones `decodePlacements` accepts, or a written entry would be skipped
// at the next read.
[[nodiscard]] const char* familyName(WidgetFamily family) {
    return family == WidgetFamily::systemMedium ? "systemMedium" : "systemSmall";
}

// Gives the coordinate only for a whole number from -100000 to 100000, which also makes the cast
// to `int` lossless. 100000 passes; 100001 and 12.5 read as absent, and the placement is kept
// without that coordinate.
[[nodiscard]] std::optional<int> coordinate(const nlohmann::json& entry, const char* key) {
    const auto found = entry.find(key);
    if (found == entry.end() || !found->is_number_integer()) return std::nullopt;
    const auto value = found->get<long long>();
    if (value < -100'000 || value > 100'000) return std::nullopt;
    return static_cast<int>(value);
}

} // namespace

std::optional<std::vector<Placement>> decodePlacements(std::string_view text) {
    if (text.size() > kMaxFileBytes) return std::nullopt;
    // With exceptions turned off, bad JSON yields a discarded value, which is no object and so
    // fails the next check.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object() || !json.contains("placements") || !json["placements"].is_array()) return std::nullopt;
    std::vector<Placement> placements;
    for (const auto& entry : json["placements"]) {
        // Counts accepted entries only, so skipped ones take up no room.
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

// A missing file is an ordinary empty start without an error. The other failures return no
// placements and a reason, and leave a note for `write`.
PlacementFile::Read PlacementFile::read() {
    auto found = readPersonalFile(file_, kMaxFileBytes);
    if (!found) {
        unreadable_ = found.error();
        return {{}, found.error().describe()};
    }
    unreadable_.reset();
    if (found->state == PersonalFileRead::State::missing) return {};
    if (found->state == PersonalFileRead::State::read) {
        if (auto placements = decodePlacements(found->bytes)) return {std::move(*placements), std::nullopt};
        damaged_.emplace(std::move(found->bytes));
        return {{}, "not a placement file"};
    }
    // Damaged, but with no bytes to hand on: the outer optional says that there is damage, the
    // inner one whether its content is known.
    damaged_.emplace(std::nullopt);
    return {{}, found->damage->describe()};
}

std::expected<void, FileError> PlacementFile::write(const std::vector<Placement>& placements) {
    if (unreadable_) {
        // What the file holds now was never shown: it is kept as it is, beside the host's own.
        auto read = this->read();
        // Still unreadable, so nothing is written over content nobody has seen.
        if (unreadable_) return std::unexpected(*unreadable_);
        notShown_ = std::move(read.placements);
    }
    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    // Creating the folder leaves its mode to the umask; the next call narrows it to the owner,
    // also when the folder already existed.
    if (error) return std::unexpected(FileError{"mkdir", file_.parent_path().string(), error.value()});
    ::chmod(file_.parent_path().c_str(), 0700);
    if (damaged_) {
        // A file that has vanished meanwhile needs no moving. Another failure stops the write and
        // keeps `damaged_` set, so the next write tries again.
        if (auto moved = setAsideDamaged(file_, *damaged_); !moved && !moved.error().isMissingFile())
            return std::unexpected(std::move(moved.error()));
        damaged_.reset();
    }
    // The host's version wins for an id in both: with A and B from the host and B and C kept, the
    // file gets A, B and C.
    std::erase_if(notShown_, [&](const Placement& kept) {
        return std::ranges::find(placements, kept.id, &Placement::id) != placements.end();
    });
    nlohmann::json list = nlohmann::json::array();
    // The host's placements come first, so at the limit the kept ones are dropped.
    const std::vector<Placement>* groups[] = {&placements, &notShown_};
    for (const auto* group : groups) {
        for (const auto& placement : *group) {
            if (list.size() == maxPlacements) break;
            nlohmann::json entry{{"id", placement.id.text()}, {"family", familyName(placement.family)}};
            if (placement.x) entry["x"] = *placement.x;
            if (placement.y) entry["y"] = *placement.y;
            list.push_back(std::move(entry));
        }
    }
    return writePersonalFile(file_, nlohmann::json{{"placements", std::move(list)}}.dump());
}

WidgetSize sizeOf(WidgetFamily family) {
    if (family == WidgetFamily::systemMedium) return {364, 170};
    return {170, 170};
}

} // namespace mirelund::widget
