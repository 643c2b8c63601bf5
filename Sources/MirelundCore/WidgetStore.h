#pragma once

#include "MirelundCore/Coding/JsonCodec.h"
#include "MirelundCore/Files/FileSystem.h"
#include "MirelundCore/WidgetPress.h"
#include "MirelundCore/WidgetSnapshot.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <variant>

namespace mirelund {

// Why a widget record was not written: it held a number JSON cannot carry, or the file system refused.
using WidgetStoreError = std::variant<EncodeError, FileError>;

// The two widget records as files in the widgets' app-group container, shared by the application and the
// widget extension. Nothing is cached and nothing is locked: every read goes to the file, and every write
// replaces the whole file in one step, so a reader sees the earlier record or the later one, never a mix, and of
// two writers the later wins.
//
// A missing container, a missing file and a file that is not the record all read as the empty record, and a
// damaged file is left for the next write to replace: each record is remade whole at each write. A disk that
// fails the read is no empty record, though: whoever writes from what it read must write nothing then, or a
// pending press would be lost. A write reports its failure and leaves the earlier file as it was; it creates no
// folder and retries nothing.
struct WidgetStore {
    static constexpr std::string_view snapshotFile = "widget-snapshot.json";
    static constexpr std::string_view pressFile = "widget-press.json";

    // The container as the platform layer hands it in; absent when the program was given none, and then every
    // write fails with ENOENT.
    std::optional<std::filesystem::path> directory;

    [[nodiscard]] std::expected<WidgetSnapshot, FileError> readSnapshot() const;
    [[nodiscard]] std::expected<WidgetPress, FileError> readPress() const;
    // For what is only shown: a read that failed shows as the empty record.
    [[nodiscard]] WidgetSnapshot snapshot() const;
    [[nodiscard]] WidgetPress press() const;

    // Each file holds its record as compact JSON with every object's keys sorted.
    [[nodiscard]] std::expected<void, WidgetStoreError> write(const WidgetSnapshot& snapshot) const;
    [[nodiscard]] std::expected<void, WidgetStoreError> write(const WidgetPress& press) const;

    bool operator==(const WidgetStore&) const = default;
};

} // namespace mirelund
