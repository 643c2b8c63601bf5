#include "MirelundCore/WidgetStore.h"

#include "MirelundCore/Coding/Json.h"

#include <cerrno>

namespace mirelund {
namespace {

template <class Record>
Record readRecord(const std::optional<std::filesystem::path>& directory, std::string_view file) {
    if (!directory) return Record::empty;
    auto text = readWholeFile(*directory / file);
    if (!text) return Record::empty;
    auto record = decodeJsonText<Record>(*text);
    if (!record) return Record::empty;
    return std::move(*record);
}

template <class Record>
std::expected<void, WidgetStoreError> writeRecord(const std::optional<std::filesystem::path>& directory,
                                                  std::string_view file, const Record& record) {
    auto text = encodeFiniteJsonText(record, {.keys = KeyOrder::sorted});
    if (!text) return std::unexpected(text.error());
    if (!directory) return std::unexpected(FileError{"open", std::string(file), ENOENT});
    auto written = writeAtomically(*directory / file, *text);
    if (!written) return std::unexpected(std::move(written.error()));
    return {};
}

} // namespace

WidgetSnapshot WidgetStore::snapshot() const {
    return readRecord<WidgetSnapshot>(directory, snapshotFile);
}

WidgetPress WidgetStore::press() const {
    return readRecord<WidgetPress>(directory, pressFile);
}

std::expected<void, WidgetStoreError> WidgetStore::write(const WidgetSnapshot& snapshot) const {
    return writeRecord(directory, snapshotFile, snapshot);
}

std::expected<void, WidgetStoreError> WidgetStore::write(const WidgetPress& press) const {
    return writeRecord(directory, pressFile, press);
}

} // namespace mirelund
